// The leave dialog (a save before leaving failed) and the backup dialog (the
// opened file is an automatic backup). Several screens may render the host;
// only the first one mounted shows the dialogs, so a question never shows twice.

import { useRef, useSyncExternalStore } from 'react';
import { Button, Dialog, Tooltip, useFirstHost } from '../ui/index.js';
import { useLanguage } from '../i18n/LanguageProvider.jsx';
import { fillText } from '../i18n/fill.js';
import { baseName, leaveDialogTexts, textsOf } from './texts.js';

export function LeaveDialog({ question, name, locale, onAnswer }) {
  const retryRef = useRef(null);
  const t = leaveDialogTexts(question, name, locale);
  return (
    <Dialog open title={t.title} width="sm" showClose={false} initialFocus={retryRef} className="nubo-leave-dialog"
      onClose={() => onAnswer('cancel')}
      footer={<>
        <Button data-choice="leave" variant="danger" onClick={() => onAnswer('leave')}>{t.anyway}</Button>
        <Button data-choice="cancel" onClick={() => onAnswer('cancel')}>{t.cancel}</Button>
        <Button data-choice="retry" variant="primary" ref={retryRef} onClick={() => onAnswer('retry')}>{t.retry}</Button>
      </>}>
      <p className="nubo-leave-body">{t.body}</p>
      <p className="nubo-leave-loss">{t.loss}</p>
    </Dialog>
  );
}

export function BackupDialog({ question, locale, onAnswer }) {
  const copyRef = useRef(null);
  const t = textsOf(locale);
  return (
    <Dialog open title={t.backupOpenTitle} width="sm" showClose={false} initialFocus={copyRef} className="nubo-backup-dialog"
      onClose={() => onAnswer(null)}
      footer={<>
        <Button data-choice="cancel" onClick={() => onAnswer(null)}>{t.leaveCancel}</Button>
        <Tooltip text={t.backupOpenRestoreTip}>
          <Button data-choice="restore" onClick={() => onAnswer('restore')}>{t.backupOpenRestore}</Button>
        </Tooltip>
        <Tooltip text={t.backupOpenCopyTip}>
          <Button data-choice="copy" variant="primary" ref={copyRef} onClick={() => onAnswer('copy')}>{t.backupOpenCopy}</Button>
        </Tooltip>
      </>}>
      <p>{fillText(t.backupOpenBody, { backup: baseName(question.backupPath), project: question.projectPath })}</p>
    </Dialog>
  );
}

/** Shows the session's open question; `session` is the project session. */
export function SessionDialogHost({ session, documentStore }) {
  const { locale } = useLanguage();
  const first = useFirstHost('project-session-dialogs');
  const question = useSyncExternalStore(session.ui.subscribe, () => session.ui.getState().question);
  const name = useSyncExternalStore(documentStore.subscribe, () => documentStore.getState().document?.name ?? null);
  if (!first || !question) return null;
  if (question.kind === 'leave') {
    return <LeaveDialog question={question} name={name} locale={locale} onAnswer={(c) => session.answer(c)} />;
  }
  return <BackupDialog question={question} locale={locale} onAnswer={(c) => session.answer(c)} />;
}
