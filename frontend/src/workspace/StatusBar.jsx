// The editor's status bar: save state, file name and counts on the left;
// background tasks, zoom and selection on the right.
import { Fragment } from 'react';
import { useStore } from 'zustand';
import { Square } from 'lucide-react';
import { IconButton, Progress, useKitTexts } from '../ui/index.js';
import { textsFor } from '../i18n/language.js';
import { libraryViewStore, selectionFacts, statusFacts, timeLeftText } from './status.js';
import { taskProgress, taskTimeLeftMs, taskRegistry as defaultTasks } from '../editor-state/tasks.js';
import { shellTexts } from './texts.js';

export const SAVE_STATE_KEYS = { saved: 'saveStateSaved', dirty: 'saveStateUnsaved', saving: 'saveStateSaving', error: 'saveStateFailed' };
// The same states under the words the top bar's callers may use.
const SAVE_STATE_ALIASES = { empty: 'saved', unsaved: 'dirty', failed: 'error' };

/** The save state as one of "saved", "dirty", "saving", "error" (anything unknown reads as saved). */
export function saveStateOf(value) {
  const state = SAVE_STATE_ALIASES[value] ?? value;
  return SAVE_STATE_KEYS[state] ? state : 'saved';
}

function TaskIndicator({ task, locale }) {
  const words = useKitTexts(locale);
  const value = taskProgress(task);
  const count = task.done !== null && task.total !== null ? `${task.done} / ${task.total}` : undefined;
  const leftMs = taskTimeLeftMs(task);
  const left = timeLeftText(leftMs, locale);
  return (
    <span className="shell-task" data-task-id={task.id}>
      <span className="shell-task-label">{task.label}</span>
      <span className="shell-task-bar"><Progress value={value} label={task.label} valueText={count} showHead={false} /></span>
      {count && <span className="shell-task-count">{count}</span>}
      {left && <span className="shell-task-left" data-left-ms={Math.round(leftMs)}>{left}</span>}
      {task.onStop && <IconButton size="compact" icon={Square} label={task.stopLabel ?? `${words.stop}: ${task.label}`} onClick={() => task.onStop()} />}
    </span>
  );
}

export function StatusBar({ doc, module, locale = 'vi', saveState = 'saved', filePath = null, workspace, tasks = defaultTasks }) {
  const t = textsFor(locale);
  const s = shellTexts[locale] ?? shellTexts.vi;
  const libraryView = useStore(libraryViewStore);
  const running = useStore(tasks.store, (st) => st.tasks);
  const left = statusFacts({ doc, module, locale, filePath, currentSpreadId: workspace.currentSpreadId, libraryView });
  const right = selectionFacts({ module, locale, workspace, libraryView });
  const state = saveStateOf(saveState);
  return (
    <footer className="shell-statusbar" aria-label={s.statusBar}>
      <span className={`save-dot is-${state}`} aria-hidden="true" />
      <span className="shell-status-save">{t[SAVE_STATE_KEYS[state]]}</span>
      {left.map((f) => (
        <Fragment key={f.key}>
          <span className="shell-status-divider" />
          <span className="shell-status-fact" data-fact={f.key} title={f.tooltip ?? undefined}>{f.text}</span>
        </Fragment>
      ))}
      <span className="shell-status-spacer" />
      {running.map((task) => <TaskIndicator key={task.id} task={task} locale={locale} />)}
      {right.map((f, i) => (
        <Fragment key={f.key}>
          {(i > 0 || running.length > 0) && <span className="shell-status-divider" />}
          <span className="shell-status-fact" data-fact={f.key}>{f.text}</span>
        </Fragment>
      ))}
    </footer>
  );
}
