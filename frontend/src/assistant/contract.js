// What the assistant dialog gives each tool page, and the tools it lists.
//
// The dialog renders the page of the chosen tool as `<Page ctx={ctx} />`:
//
//   ctx.document, ctx.spreadId, ctx.selectedIds   what the editor shows
//   ctx.onUpdateSpread(spreadId, updater, resources?)   one "historyEditSpread" step
//   ctx.onAddNodes(layers, resources?)                   one "historyAddLayers" step
//   ctx.onUpdateAssetsAndSpread(patches, spreadId, updater)
//   ctx.onApplyFont(family, letterSpacing, lineHeight)
//       each returns whether the album changed (one undo step; a refused
//       edit is false); while a canvas gesture is open the edit waits for
//       its end and the answer is a promise of it (await works either way)
//   ctx.provider        the chosen AiProvider (null for the device tools)
//   ctx.providerId      "nubo" | "machine" | "gemini" | "bridge"
//   ctx.providerName    the provider's name as the badge shows it
//   ctx.desktop         whether the page runs in the desktop app
//   ctx.locale          "vi" | "en"
//   ctx.run             this page's run: { state, start(work), cancel(), notice(kind, text), fail(error) }
//                       `state` is { phase: 'idle'|'running'|'error'|'notice', text?, kind?, error? };
//                       `start(work)` cancels the page's previous run and calls
//                       work(signal); the answer {kind, text} becomes the notice,
//                       a thrown error the status line's message
//   ctx.Footer          a component whose children go to the dialog's footer
//                       beside the status line (the page's action buttons)
//   ctx.disclosure(what) the line of what leaves the computer: what is
//                       {name, px} (a photo preview), 'text' (text only) or
//                       null (no image chosen yet); device tools always get
//                       the on-device line
//   ctx.resultFrom(model) the success notice "Result from {provider} · {model}"
//   ctx.notRecorded     the notice when the album refuses a result
//   ctx.openSettings()  switches to the settings page
//   ctx.openTopup(requiredTenths)

export const AI_TOOLS = Object.freeze(['copy', 'sample-layout', 'find-font', 'ornament']);
export const DEVICE_TOOLS = Object.freeze(['subject-cutout', 'face-reframe', 'color-match']);
export const ASSISTANT_PAGES = Object.freeze([...AI_TOOLS, ...DEVICE_TOOLS, 'settings']);
