// The dialogs of the start screen: a name, the destination folder, the
// backups of a project.
import { useEffect, useId, useRef, useState } from 'react';
import { Button, Dialog, Select, TextField, Tooltip } from '../ui/index.js';
import { formatText } from '../i18n/fill.js';
import { failureCode } from '../persistence/errors.js';
import { backupSizeText, checkName, modifiedText } from './model.js';
import { codeText } from './texts.js';

/** A name: trimmed, required, at most 120 characters; errors show after the first submit. */
export function NameDialog({ t, title, initial = '', onSubmit, onCancel }) {
  const [value, setValue] = useState(initial);
  const [submitted, setSubmitted] = useState(false);
  const input = useRef(null);
  const errorId = useId();
  const inputId = useId();
  const { value: name, error } = checkName(value);
  const shownError = submitted ? error : null;
  useEffect(() => {
    input.current?.select();
  }, []);
  const submit = (e) => {
    e?.preventDefault();
    setSubmitted(true);
    if (error) return;
    onSubmit(name);
  };
  return (
    <Dialog open onClose={onCancel} title={title} width="sm" closeLabel={t.cancel} initialFocus={input}
      footer={<>
        <Button onClick={onCancel}>{t.cancel}</Button>
        <Button variant="primary" onClick={submit}>{t.confirm}</Button>
      </>}>
      <form className="lib-form" onSubmit={submit} noValidate>
        <label className="lib-field-label" htmlFor={inputId}>{t.nameLabel}</label>
        <TextField ref={input} id={inputId} value={value} invalid={Boolean(shownError)} autoComplete="off"
          aria-describedby={shownError ? errorId : undefined} onChange={(e) => setValue(e.target.value)} />
        {shownError && <p id={errorId} className="lib-field-error" role="alert">{t[shownError]}</p>}
      </form>
    </Dialog>
  );
}

/** The destination folder of the selected projects, preset to the first one's folder. */
export function MoveDialog({ t, folders, initialFolderId, onSubmit, onCancel }) {
  const [target, setTarget] = useState(initialFolderId ?? '');
  const selectId = useId();
  return (
    <Dialog open onClose={onCancel} title={t.moveTitle} width="sm" closeLabel={t.cancel}
      footer={<>
        <Button onClick={onCancel}>{t.cancel}</Button>
        <Button variant="primary" onClick={() => onSubmit(target === '' ? null : target)}>{t.move}</Button>
      </>}>
      <div className="lib-form">
        <label className="lib-field-label" htmlFor={selectId}>{t.moveTarget}</label>
        <Select id={selectId} value={target} onChange={setTarget}
          options={[{ value: '', label: t.moveRoot }, ...folders.map((f) => ({ value: f.id, label: f.name }))]} />
      </div>
    </Dialog>
  );
}

/**
 * The backups of one project, newest first with the newest chosen: restore
 * one in place of the project, or save it as a new project.
 */
export function BackupsDialog({ t, locale, item, name, listBackups, onRestore, onRestoreAsCopy, onCancel }) {
  const [state, setState] = useState({ status: 'loading', backups: [], error: null });
  const [chosen, setChosen] = useState(null);
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState(null);
  useEffect(() => {
    let live = true;
    listBackups(item.path).then(
      (backups) => {
        if (!live) return;
        setState({ status: 'ready', backups, error: null });
        setChosen(backups[0]?.path ?? null);
      },
      (error) => live && setState({ status: 'error', backups: [], error: failureCode(error).code }),
    );
    return () => {
      live = false;
    };
  }, [item.path]);
  const run = async (action, path = chosen) => {
    if (!path || busy) return;
    setBusy(true);
    setFailure(null);
    try {
      await action(path);
    } catch (error) {
      setFailure(failureCode(error).code);
    } finally {
      setBusy(false);
    }
  };
  const move = (e) => {
    const list = state.backups;
    const at = list.findIndex((b) => b.path === chosen);
    const next = { ArrowDown: at + 1, ArrowUp: at - 1, Home: 0, End: list.length - 1 }[e.key];
    if (next === undefined) {
      if (e.key === 'Enter') run(onRestore);
      return;
    }
    e.preventDefault();
    const b = list[Math.max(0, Math.min(list.length - 1, next))];
    if (b) setChosen(b.path);
  };
  const empty = state.status === 'ready' && state.backups.length === 0;
  return (
    <Dialog open onClose={onCancel} title={formatText(t.backupsTitle, { name })} description={t.backupsBody} width="md" closeLabel={t.cancel}
      footer={<>
        <Button onClick={onCancel}>{t.cancel}</Button>
        <Tooltip text={t.backupOpenAsCopyTip}>
          <Button disabled={!chosen || busy} onClick={() => run(onRestoreAsCopy)}>{t.backupOpenAsCopy}</Button>
        </Tooltip>
        <Tooltip text={t.backupOpenTip}>
          <Button variant="primary" disabled={!chosen || busy} onClick={() => run(onRestore)}>{t.backupOpen}</Button>
        </Tooltip>
      </>}>
      {state.status === 'loading' && <p className="lib-dialog-note" role="status">{t.loading}</p>}
      {state.status === 'error' && <p className="lib-field-error" role="alert">{codeText(state.error, locale)}</p>}
      {empty && <p className="lib-dialog-note">{t.backupsEmpty}</p>}
      {failure && <p className="lib-field-error" role="alert">{codeText(failure, locale)}</p>}
      {state.backups.length > 0 && (
        <div role="listbox" tabIndex={0} aria-label={formatText(t.backupsTitle, { name })} className="lib-backups"
          aria-activedescendant={chosen ? `lib-backup-${state.backups.findIndex((b) => b.path === chosen)}` : undefined}
          onKeyDown={move}>
          {state.backups.map((b, i) => (
            <div key={b.path} id={`lib-backup-${i}`} role="option" aria-selected={b.path === chosen}
              className={`lib-backup${b.path === chosen ? ' is-selected' : ''}`}
              onClick={() => setChosen(b.path)} onDoubleClick={() => run(onRestore, b.path)}>
              <span className="lib-backup-slot">{formatText(t.backupSlot, { slot: b.slot })}</span>
              <span className="lib-backup-date">{modifiedText(b.modifiedMs, locale)}</span>
              <span className="lib-backup-size">{backupSizeText(b.sizeBytes, locale)}</span>
            </div>
          ))}
        </div>
      )}
    </Dialog>
  );
}
