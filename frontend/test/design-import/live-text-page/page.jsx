// The live-text plan in the page with the page's own font list, font loading
// and text measuring.
import { planLiveTextSwitch } from '../../../src/design-import/live-text/plan.js';

window.planSwitch = async (doc, spreadId, nodeId) => {
  try {
    const plan = await planLiveTextSwitch(doc, spreadId, nodeId);
    return { deviation: plan.deviation, liveBox: plan.liveBox, node: plan.node };
  } catch (error) {
    return { error: { name: error.name, code: error.code, message: error.message, fonts: error.fonts } };
  }
};
document.body.dataset.ready = '1';
