// The AI assistant: its dialog over the editor, the "open-ai-assistant"
// command, and at start the move of an old plain key into the keyring.
import { createElement } from 'react';
import { registerRootWrapper } from '../bootstrap/root.jsx';
import { registerStartStep } from '../bootstrap/steps.js';
import { registerCommandHandler } from '../commands/handlers.js';
import { dialogStore } from '../editor-state/dialogs.js';
import { documentStore } from '../document/store.js';
import { uiLocale } from '../prefs/keys.js';
import { feedback } from '../ui/index.js';
import { AssistantHost } from './host.jsx';
import { moveOldGeminiKey } from './preferences.js';
import { assistantTexts, assistantTextsFor } from './texts.js';
import { besideInRegion } from '../ui/region-boundary.jsx';

export { AssistantDialog } from './AssistantDialog.jsx';
export { AssistantHost } from './host.jsx';
export { createAiProvider } from './providers.js';
export { aiErrorMessage } from './messages.js';
export { assistantTexts } from './texts.js';

registerRootWrapper({
  id: 'assistant',
  order: 336,
  wrap: (children) => besideInRegion(children, createElement(AssistantHost), 'assistant', { name: (l) => (assistantTexts[l] ?? assistantTexts.vi).title, onDismiss: () => dialogStore.getState().setDialog(null) }),
});

registerStartStep({
  id: 'assistant-command',
  phase: 'mounted',
  order: 62,
  run: () => registerCommandHandler('open-ai-assistant', (tab) => {
    if (documentStore.getState().document) dialogStore.getState().setDialog('ai', { tab: typeof tab === 'string' ? tab : 'copy' });
  }),
});

registerStartStep({
  id: 'assistant-old-key',
  phase: 'mounted',
  order: 63,
  desktopOnly: true,
  run: () => {
    moveOldGeminiKey({ desktop: true }).then((outcome) => {
      if (outcome === 'failed') feedback.warning(assistantTextsFor(uiLocale.get()).startupKeyFailed);
    });
  },
});
