// The header's save indicator: the status as its label, a tooltip that says
// when the album was saved and what went wrong, a click that saves, and a
// retry button after a failed save.

import { Check, CloudUpload, RotateCcw, TriangleAlert } from 'lucide-react';
import { Button, IconButton, Tooltip } from '../ui/index.js';
import { shortcutCaps } from '../commands/registry.js';
import { saveIndicatorTexts } from './texts.js';

export function SaveIndicator({ session, locale }) {
  const { label, tooltip, retry } = saveIndicatorTexts(session.status, session.persistence, locale);
  const { status } = session;
  const warn = Boolean(session.persistence.backupError || session.persistence.indexWarning);
  let caps = [];
  try {
    caps = shortcutCaps('save', locale) ?? [];
  } catch {
    caps = [];
  }
  const icon = status === 'error' ? TriangleAlert : status === 'saved' || status === 'empty' ? Check : CloudUpload;
  const state = status === 'empty' ? 'saved' : status;
  return (
    <span className="nubo-save-indicator">
      <Tooltip text={tooltip} caps={caps}>
        <Button variant="ghost" className={`save-state is-${state}${warn ? ' has-warning' : ''}`} icon={icon}
          disabled={status === 'saving'} aria-label={tooltip ? `${label} · ${tooltip}` : label} onClick={() => session.save()}>
          <span className="save-state-word">{label}</span>
        </Button>
      </Tooltip>
      {status === 'error' && <IconButton icon={RotateCcw} label={retry} className="nubo-save-retry" onClick={() => session.save()} />}
    </span>
  );
}
