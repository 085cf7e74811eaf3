// Create in the new-project dialog with the real persistence controller and
// a fake command bridge: where the project goes, the saved document, the
// leave guard in front of it and the failures the dialog shows.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { createDocumentStore } from '../../src/document/store.js';
import { createDocument } from '../../src/document/model.js';
import { createProjectPersistence } from '../../src/persistence/controller.js';
import { NativeError } from '../../src/invoke-core/native-error.js';
import { changeSurface, choosePhotoFolder, initialNewProjectForm } from '../../src/new-project/form.js';
import { createNewProject } from '../../src/new-project/create.js';
import { newProjectTexts } from '../../src/new-project/texts.js';
import { fakeBridge, saveAnswer } from '../persistence/support.js';

const texts = newProjectTexts.en;

function setup({ handlers = {}, ask = async () => 'cancel', savePath = '/home/anh/Albums/Minh & Ngọc.nubo' } = {}) {
  const store = createDocumentStore();
  const bridge = fakeBridge({ save_nubo_project: (args) => saveAnswer(args), ...handlers });
  const persistence = createProjectPersistence({ store, invoke: bridge.invoke, log: { error() {}, warn() {} } });
  persistence.start();
  const seen = { asked: [], modules: [], notices: [], savePrompts: [] };
  const deps = {
    persistence,
    askLeave: async (q) => { seen.asked.push(q); return ask(q); },
    chooseSavePath: async (name) => { seen.savePrompts.push(name); return savePath; },
    openModule: (m) => seen.modules.push(m),
    notify: (title, message) => seen.notices.push({ title, message }),
    describeCode: (code) => `text of ${code}`,
    texts,
  };
  return { store, bridge, persistence, deps, seen };
}

const form = (fields = {}) => ({ ...initialNewProjectForm(), groomName: 'Minh', brideName: 'Ngọc', ...fields });

describe('Create', () => {
  it('asks where to save with the default name, saves the new album there and opens it in the album module', async () => {
    const { store, bridge, persistence, deps, seen } = setup();
    const result = await createNewProject(form({ sheets: 9, weddingDate: { year: 2026, month: 11, day: 28 } }), deps);
    assert.deepEqual(result, { status: 'created', path: '/home/anh/Albums/Minh & Ngọc.nubo', module: 'album' });
    assert.deepEqual(seen.savePrompts, ['Minh & Ngọc']);
    const [{ request }] = bridge.of('save_nubo_project');
    assert.equal(request.archivePath, '/home/anh/Albums/Minh & Ngọc.nubo');
    const saved = JSON.parse(request.documentJson);
    assert.deepEqual([saved.name, saved.weddingDate, saved.spreads.length, saved.pageWidthMm, saved.dpi], ['Minh & Ngọc', '28.11.2026', 11, 250, 300]);
    assert.equal(store.getState().document.filePath, '/home/anh/Albums/Minh & Ngọc.nubo');
    assert.equal(persistence.getState().filePath, '/home/anh/Albums/Minh & Ngọc.nubo');
    assert.deepEqual([seen.modules, seen.notices], [['album'], []]);
    persistence.stop();
  });

  it('a chosen location is used without asking; a cancelled save dialog creates nothing', async () => {
    const chosen = setup();
    await createNewProject(form({ filePath: '/tmp/Chosen.nubo' }), chosen.deps);
    assert.deepEqual([chosen.seen.savePrompts, chosen.bridge.of('save_nubo_project')[0].request.archivePath], [[], '/tmp/Chosen.nubo']);
    chosen.persistence.stop();

    const cancelled = setup({ savePath: null });
    assert.deepEqual(await createNewProject(form(), cancelled.deps), { status: 'cancelled' });
    assert.deepEqual([cancelled.bridge.calls, cancelled.store.getState().document], [[], null]);
    cancelled.persistence.stop();
  });

  it('an invalid form neither asks for a location nor saves', async () => {
    const { bridge, deps, seen, persistence } = setup();
    const result = await createNewProject(form({ sheets: 2.5 }), deps);
    assert.deepEqual(result, { status: 'invalid', errors: { sheets: { key: 'errInteger' } } });
    assert.deepEqual([seen.savePrompts, bridge.calls], [[], []]);
    persistence.stop();
  });

  it('a slideshow opens in the slide module; a photo folder is imported into the new album, then quick design with templates runs', async () => {
    const slide = setup();
    const r = await createNewProject({ ...changeSurface(form(), 'slide'), presetId: 'slide-1x1' }, slide.deps);
    assert.equal(r.module, 'slide');
    const saved = JSON.parse(slide.bridge.of('save_nubo_project')[0].request.documentJson);
    assert.deepEqual([saved.spreads.length, saved.slideshow.format, saved.pageWidthMm, saved.pageHeightMm], [0, 'square', 250, 350]);
    slide.persistence.stop();

    const folder = setup();
    const imported = [];
    const requests = [];
    await createNewProject(choosePhotoFolder(form(), '/home/anh/Ảnh cưới'), {
      ...folder.deps, importFolder: (path) => { imported.push(path); return { added: 3 }; }, quickDesign: (request) => requests.push(request),
    });
    await new Promise((resolve) => setTimeout(resolve, 0));
    assert.deepEqual(folder.seen.modules, ['album']);
    assert.deepEqual(imported, ['/home/anh/Ảnh cưới']);
    assert.deepEqual(requests, [{ target: 'templates', runImmediately: true, quick: true, sheets: 10 }], 'choosing a folder turns quick design with templates on, on the sheets asked for');
    assert.equal(folder.seen.notices.length, 0);
    assert.equal(JSON.parse(folder.bridge.of('save_nubo_project')[0].request.documentJson).assets.length, 0, 'no photo is pretended');
    folder.persistence.stop();
  });

  it('quick design asks auto design to run with its kind of design once the folder is imported; an import of nothing says so', async () => {
    const cases = [
      { quick: 'layouts', added: 120, requests: [{ target: 'layouts', runImmediately: true, quick: true, sheets: 10 }], notices: 0, pending: true },
      { quick: 'templates', added: 40, requests: [{ target: 'templates', runImmediately: true, quick: true, sheets: 10 }], notices: 0, pending: true },
      // Stop on the analysis while the photos came in holds for the design too.
      { quick: 'templates', added: 40, analysisStopped: true, requests: [{ target: 'templates', runImmediately: true, quick: true, sheets: 10, analysisStopped: true }], notices: 0, pending: true },
      { quick: 'templates', added: 0, requests: [], notices: 1, pending: false },
      // A failed import says so itself; quick design is no longer announced.
      { quick: 'templates', fails: true, requests: [], notices: 0, pending: false },
    ];
    for (const c of cases) {
      const run = setup();
      const requests = [];
      const announced = new Set();
      let finish;
      let fail;
      const importing = new Promise((resolve, reject) => { finish = resolve; fail = reject; });
      const made = createNewProject({ ...choosePhotoFolder(form(), '/home/anh/Phóng sự'), quickDesign: c.quick }, {
        ...run.deps, importFolder: () => importing, quickDesign: (request) => requests.push(request),
        announceQuickDesign: (id) => { announced.add(id); return () => announced.delete(id); },
      });
      assert.equal((await made).status, 'created');
      assert.deepEqual(requests, [], 'nothing is designed before the photos are in');
      const id = run.store.getState().document.id;
      assert.deepEqual([...announced], [id], 'quick design is announced for the new album while its photos import');
      if (c.fails) fail(new Error('import failed'));
      else finish({ added: c.added, ...(c.analysisStopped ? { analysisStopped: true } : {}) });
      await importing.catch(() => {});
      await new Promise((resolve) => setTimeout(resolve, 0));
      assert.deepEqual(requests, c.requests, `${c.quick}, added ${c.added}`);
      assert.equal(announced.has(id), c.pending, `${c.quick}, added ${c.added}: still announced`);
      assert.equal(run.seen.notices.length, c.notices, `${c.quick}, added ${c.added}`);
      if (c.notices) assert.match(run.seen.notices[0].message, /No photos could be imported from \/home\/anh\/Phóng sự/);
      run.persistence.stop();
    }
  });

  it('a failed save of the new file keeps the open project and reports the code’s user text', async () => {
    let fail = false;
    const { store, persistence, deps } = setup({
      handlers: { save_nubo_project: (args) => { if (fail) throw new NativeError('save_nubo_project', 'path_rejected', 'no'); return saveAnswer(args); } },
    });
    await persistence.createAt(createDocument({ name: 'Old', dpi: 300, pageWidthMm: 300, pageHeightMm: 300 }), '/tmp/Old.nubo');
    fail = true;
    const result = await createNewProject(form(), deps);
    assert.equal(result.status, 'failed');
    assert.equal(result.reason, 'text of path_rejected');
    assert.equal(store.getState().document.name, 'Old');
    assert.equal(persistence.getState().filePath, '/tmp/Old.nubo');
    persistence.stop();
  });

  it('when the open project cannot be saved the leave question decides: cancel keeps it, leave creates', async () => {
    let failOld = true;
    const { store, persistence, deps, seen, bridge } = setup({
      handlers: {
        save_nubo_project: (args) => {
          if (failOld && args.request.archivePath === '/tmp/Old.nubo' && args.request.revision > 0) throw new NativeError('save_nubo_project', 'io', 'disk');
          return saveAnswer(args);
        },
      },
    });
    await persistence.createAt(createDocument({ name: 'Old', dpi: 300, pageWidthMm: 300, pageHeightMm: 300 }), '/tmp/Old.nubo');
    store.getState().execute((doc) => ({ label: 'historyEditProjectInfo', apply: () => ({ ...doc, name: 'Old edited' }), revert: () => doc }));
    const cancelled = await createNewProject(form(), deps);
    assert.deepEqual(cancelled, { status: 'cancelled', leave: true });
    assert.equal(seen.asked[0].reason, 'switch');
    assert.equal(store.getState().document.name, 'Old edited', 'the unsaved project stays open');

    deps.askLeave = async () => 'leave';
    const left = await createNewProject(form(), deps);
    assert.equal(left.status, 'created');
    assert.equal(store.getState().document.name, 'Minh & Ngọc');
    assert.ok(bridge.of('save_nubo_project').some((a) => a.request.archivePath === '/home/anh/Albums/Minh & Ngọc.nubo'));
    persistence.stop();
  });

  it('a geometry failure is told in its own words', async () => {
    const { deps, persistence } = setup();
    // A custom size the form accepts can still be refused by the document (a non-number slipping through).
    const result = await createNewProject(form({ presetId: 'album-custom', customWidthCm: 20, customHeightCm: 20, dpi: 300 }), {
      ...deps,
      persistence: { ...deps.persistence, leave: (reason, step) => step().then(() => true), createAt: async () => { const e = new Error('bad'); e.name = 'GeometryError'; throw e; } },
    });
    assert.deepEqual([result.status, result.reason], ['failed', 'Page size, DPI, bleed or safe zone is not valid']);
    persistence.stop();
  });
});
