// The Text tab of the editor's browser: the text presets (the couple's names
// and the wedding date filled from the album) shown in their own faces, and
// the user's lettering images. A preset inserts a live text layer when
// activated or dragged onto the page.

import { useStore } from 'zustand';
import { feedback as defaultFeedback } from '../ui/index.js';
import { setDragPayload, endDrag } from '../ui/drag-payload.js';
import { TEXT_PRESETS } from './presets.js';
import { presetText } from './insert.js';
import { elementTextsFor } from './texts.js';
import { UserLibrary } from './UserLibrary.jsx';
import './elements.css';

const PREVIEW_PX = { heading: 22, subheading: 12, coupleNames: 26, date: 12, quote: 14, vertical: 14, curved: 13 };

export function TextTab({ documentStore, actions, locale = 'vi', notify = defaultFeedback, isDesktop }) {
  const words = elementTextsFor(locale);
  const doc = useStore(documentStore, (s) => s.document);
  return (
    <div className="el-tab" data-tab="text">
      <h3 className="el-heading">{words.textPresets}</h3>
      <div className="el-presets" role="list" aria-label={words.textPresets}>
        {TEXT_PRESETS.map((p) => {
          const text = presetText(p.id, doc, words);
          const style = {
            fontFamily: `"${p.font}", serif`, fontSize: PREVIEW_PX[p.id], fontWeight: p.weight, fontStyle: p.italic ? 'italic' : 'normal',
            letterSpacing: `${p.letterSpacing / 10}px`, textTransform: p.allCaps ? 'uppercase' : 'none', writingMode: p.vertical ? 'vertical-rl' : undefined,
          };
          return (
            <div key={p.id} role="listitem">
              <button type="button" className="el-preset" data-text-preset={p.id} draggable title={`${words.presetLabels[p.id]}. ${words.insertHint}`}
                onClick={() => actions.insertTextPreset(p.id)}
                onDragStart={(e) => setDragPayload(e.dataTransfer, { kind: 'element-item', data: { textPreset: p.id }, label: words.presetLabels[p.id] })}
                onDragEnd={endDrag}>
                <span className="el-preset-label">{words.presetLabels[p.id]}</span>
                <span className="el-preset-sample" style={style}>{text}</span>
              </button>
            </div>
          );
        })}
      </div>
      <h3 className="el-heading">{words.lettering}</h3>
      <UserLibrary kinds={['lettering']} actions={actions} words={words} notify={notify} {...(isDesktop === undefined ? {} : { desktop: isDesktop })} />
    </div>
  );
}
