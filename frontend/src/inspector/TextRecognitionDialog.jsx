// The text-recognition dialog: reads the lettering of an image element on
// this computer, lets the user check the text, font and colour, and turns the
// element into a live text layer in one step. A failure changes nothing.
import { useEffect, useMemo, useRef, useState } from 'react';
import { Button, Dialog, FailureDetails, Select, TextArea } from '../ui/index.js';
import { allFontFaces } from '../fonts/registry.js';
import { familyEntries } from '../fonts/faces.js';
import { ensureFontsLoaded } from '../fonts/loading.js';
import { imageElementToLiveText } from '../document/commands/layers.js';
import { loadableDocumentUrl } from '../document/urls.js';
import { fittedFontSize, hasLowConfidence, linesAlignment, orderFonts, readsVietnamese, recognisedTextBox, suggestFont } from './model.js';
import { imageToPngBase64, loadImage, recognitionDetails, recognitionError, visionCommands } from './recognition.js';

const fontList = () => orderFonts(familyEntries(allFontFaces()).map((e) => ({ family: e.family, category: e.category, vietnamese: e.supportsVietnamese, weights: e.weights })));

/** Loads a family's regular face; a family without faces counts as a failure. */
async function loadFamily(family) {
  const { missing } = await ensureFontsLoaded([{ family, weight: 400, italic: false }]);
  if (missing.length > 0) throw new Error(`Font ${family} is missing`);
}

/** The width of the widest line and the height of the lines at size 100. */
function measureAt100(text, family) {
  const g = document.createElement('canvas').getContext('2d');
  g.font = `400 100px "${family.replace(/["\\]/g, '')}"`;
  const lines = text.split('\n');
  return { width: Math.max(...lines.map((l) => g.measureText(l).width)), height: lines.length * 100 * 1.2 };
}

export function TextRecognitionDialog({ nodeId, spreadId, documentStore, services, isDesktop, t, notify, onClose }) {
  const [state, setState] = useState({ status: 'reading' });
  const [text, setText] = useState('');
  const [family, setFamily] = useState('');
  const [colour, setColour] = useState('#000000');
  const [fontError, setFontError] = useState(null);
  const [busy, setBusy] = useState(false);
  const readFrom = useRef(null);
  const fonts = useMemo(fontList, [nodeId]);
  const layerOf = () => documentStore.getState().document?.spreads.find((s) => s.id === spreadId)?.nodes.find((n) => n.id === nodeId) ?? null;

  useEffect(() => {
    if (!nodeId) return undefined;
    let live = true;
    if (!isDesktop) { setState({ status: 'error', message: t.ocrDesktop }); return undefined; }
    const layer = layerOf();
    readFrom.current = layer;
    setState({ status: 'reading' });
    (async () => {
      try {
        const src = loadableDocumentUrl(layer?.assetUrl);
        if (!src) throw Object.assign(new Error('The image address cannot be loaded'), { code: 'image_unloadable' });
        const img = await loadImage(src);
        const png = imageToPngBase64(img);
        const answer = await visionCommands(services.invoke).recognizeText(png.base64);
        if (!live) return;
        if (!answer.text.trim()) { setState({ status: 'none' }); return; }
        setText(answer.text);
        setFamily(suggestFont(answer.text, fonts)?.family ?? '');
        setColour(/^#[0-9a-f]{6}$/iu.test(answer.dominantColor ?? '') ? answer.dominantColor : '#000000');
        setState({ status: 'ready', answer, image: { width: png.width, height: png.height } });
      } catch (error) {
        if (live) setState({ status: 'error', message: recognitionError(error, t), details: recognitionDetails(error) });
      }
    })();
    return () => { live = false; };
  }, [nodeId]);

  useEffect(() => {
    if (!family) return;
    let live = true;
    setFontError(null);
    loadFamily(family).then(
      () => {},
      () => live && setFontError(t.ocrFontFailed(family)),
    );
    return () => { live = false; };
  }, [family]);

  const convert = async () => {
    const trimmed = text.trim();
    if (!trimmed) { setState((s) => ({ ...s, problemDetails: null, problem: t.ocrEmpty })); return; }
    const layer = layerOf();
    if (!layer || layer !== readFrom.current) { setState((s) => ({ ...s, problemDetails: null, problem: t.ocrChanged })); return; }
    setBusy(true);
    try {
      try {
        await loadFamily(family);
      } catch {
        setState((s) => ({ ...s, problemDetails: null, problem: t.ocrFontFailed(family) }));
        return;
      }
      const { answer, image } = state;
      const box = recognisedTextBox(layer.transform, image, answer.lines);
      const size = fittedFontSize(measureAt100(trimmed, family), box);
      if (!size) { setState((s) => ({ ...s, problemDetails: null, problem: t.ocrNoFit })); return; }
      const weights = fonts.find((f) => f.family === family)?.weights ?? [];
      const weight = weights.length ? weights.reduce((a, b) => (Math.abs(b - 400) < Math.abs(a - 400) ? b : a)) : 400;
      documentStore.getState().execute((d) => imageElementToLiveText(d, spreadId, nodeId, {
        text: trimmed, fontFamily: family, fontWeight: weight, italic: false, color: colour.toLowerCase(), lineHeight: 1.2,
        align: linesAlignment(answer.lines), fontSize: size,
      }));
      notify.success(t.ocrDone);
      onClose();
    } catch (error) {
      setState((s) => ({ ...s, problem: recognitionError(error, t), problemDetails: recognitionDetails(error) }));
    } finally {
      setBusy(false);
    }
  };

  const ready = state.status === 'ready';
  const warnings = ready ? [
    !readsVietnamese(state.answer.languages) && t.ocrNoVietnamese,
    hasLowConfidence(state.answer.lines) && t.ocrLowConfidence,
    fontError,
  ].filter(Boolean) : [];
  return (
    <Dialog open={Boolean(nodeId)} onClose={onClose} title={t.ocrTitle} description={t.ocrSub} closeLabel={t.close} className="nubo-ocr-dialog"
      footer={(
        <>
          <Button onClick={onClose}>{ready ? t.keepImage : t.close}</Button>
          {ready && <Button variant="primary" disabled={busy} onClick={convert}>{busy ? t.ocrConverting : t.ocrConvert}</Button>}
        </>
      )}>
      {state.status === 'reading' && <p role="status">{t.ocrReading}</p>}
      {state.status === 'none' && <p role="status">{t.ocrNone}</p>}
      {state.status === 'error' && (
        <div role="alert" className="nubo-ocr-error">
          <p>{state.message}</p>
          <FailureDetails details={state.details} locale={locale} />
        </div>
      )}
      {ready && (
        <div className="nubo-ocr-form">
          {warnings.map((w) => <p key={w} role="alert" className="nubo-ocr-warning">{w}</p>)}
          <label className="nubo-ocr-field"><span>{t.ocrText}</span>
            <TextArea aria-label={t.ocrText} value={text} rows={3} onChange={setText} />
          </label>
          <label className="nubo-ocr-field"><span>{t.ocrFont}</span>
            <Select label={t.ocrFont} value={family} onChange={setFamily} options={fonts.map((f) => ({ value: f.family, label: f.family }))} />
          </label>
          <label className="nubo-ocr-field"><span>{t.ocrColour}</span>
            <input type="color" aria-label={t.ocrColour} value={colour} onChange={(e) => setColour(e.target.value)} />
          </label>
          <div className="nubo-ocr-field"><span>{t.ocrPreview}</span>
            <div className="nubo-ocr-preview" style={{ fontFamily: `"${family}"`, color: colour }}>{text}</div>
          </div>
          {state.problem && (
            <div role="alert" className="nubo-ocr-error">
              <p>{state.problem}</p>
              <FailureDetails details={state.problemDetails} locale={locale} />
            </div>
          )}
        </div>
      )}
    </Dialog>
  );
}
