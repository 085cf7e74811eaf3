import { test, describe, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { registerStartStep, runStartSteps, startSteps, resetStartSteps } from '../../src/bootstrap/steps.js';
import { createOpenedFilesInbox, startOpenedFiles } from '../../src/invoke-core/opened-files.js';
import { recordingLog } from '../support/fake-storage.js';

afterEach(() => resetStartSteps());

describe('start steps', () => {
  test('run in phase and order; a failing step is logged and the start goes on', async () => {
    const ran = [];
    const log = recordingLog();
    registerStartStep({ id: 'b', phase: 'mounted', order: 20, run: () => ran.push('b') });
    registerStartStep({ id: 'a', phase: 'mounted', order: 10, run: async () => { ran.push('a'); throw new Error('x'); } });
    registerStartStep({ id: 'c', phase: 'mounted', order: 20, run: () => ran.push('c') });
    registerStartStep({ id: 'early', phase: 'before-mount', run: () => ran.push('early') });
    assert.deepEqual(startSteps('mounted').map((s) => s.id), ['a', 'b', 'c']);
    await runStartSteps('mounted', {}, { log }).done;
    assert.deepEqual(ran, ['a', 'b', 'c']);
    assert.deepEqual(log.lines, [['error', 'Start step a failed']]);
  });

  test('cleanups run in reverse on dispose, also those that arrive late', async () => {
    const events = [];
    let release;
    registerStartStep({ id: 'one', phase: 'mounted', run: () => () => events.push('stop one') });
    registerStartStep({ id: 'two', phase: 'mounted', run: () => () => events.push('stop two') });
    registerStartStep({
      id: 'slow',
      phase: 'session',
      run: () => new Promise((r) => { release = () => r(() => events.push('stop slow')); }),
    });
    await runStartSteps('mounted').done.then(() => {});
    const mounted = runStartSteps('mounted');
    await mounted.done;
    mounted.dispose();
    mounted.dispose();
    const session = runStartSteps('session');
    await new Promise((r) => setImmediate(r));
    session.dispose();
    release();
    await session.done;
    assert.deepEqual(events, ['stop two', 'stop one', 'stop slow']);
  });

  test('a double mount (strict mode) starts once-steps once and keeps them running', async () => {
    let starts = 0;
    let stops = 0;
    registerStartStep({ id: 'scan', phase: 'mounted', once: true, run: () => { starts += 1; return () => { stops += 1; }; } });
    const first = runStartSteps('mounted');
    await first.done;
    first.dispose();
    await runStartSteps('mounted').done;
    assert.deepEqual([starts, stops], [1, 0]);
  });

  test('desktop-only steps are skipped in a plain browser; unknown phases refused', async () => {
    const ran = [];
    registerStartStep({ id: 'd', phase: 'session', desktopOnly: true, run: () => ran.push('d') });
    await runStartSteps('session', {}, { isDesktop: () => false }).done;
    await runStartSteps('session', {}, { isDesktop: () => true }).done;
    assert.deepEqual(ran, ['d']);
    assert.throws(() => registerStartStep({ id: 'x', phase: 'later', run() {} }), /Unknown start phase later/);
  });

  test('a step with the same id replaces the earlier one', async () => {
    const ran = [];
    registerStartStep({ id: 's', phase: 'mounted', run: () => ran.push(1) });
    registerStartStep({ id: 's', phase: 'mounted', run: () => ran.push(2) });
    await runStartSteps('mounted').done;
    assert.deepEqual(ran, [2]);
  });
});

describe('opened-files inbox', () => {
  function session() {
    const events = [];
    return {
      events,
      register: async (p) => events.push(['register', p]),
      open: async (p) => events.push(['open', p]),
      openFailed: (e, p) => events.push(['failed', p ?? null, e.message]),
    };
  }

  test('files delivered before the session are kept, shown, then opened in order', async () => {
    const inbox = createOpenedFilesInbox(recordingLog());
    let changes = 0;
    inbox.subscribe(() => { changes += 1; });
    await inbox.deliver(['/a.nubo', '/b.nubo']);
    await inbox.deliver([]);
    await inbox.deliver(['/c.nubo']);
    const snapshot = inbox.waiting();
    assert.deepEqual(snapshot, ['/a.nubo', '/b.nubo', '/c.nubo']);
    assert.equal(inbox.waiting(), snapshot, 'the list is stable between changes');
    const s = session();
    inbox.attach(s);
    await inbox.settled();
    assert.deepEqual(inbox.waiting(), []);
    assert.deepEqual(s.events, [['register', '/b.nubo'], ['open', '/a.nubo'], ['open', '/c.nubo']]);
    assert.equal(changes, 3);
  });

  test('with a session, a delivery opens at once; a failed open is reported for its file', async () => {
    const inbox = createOpenedFilesInbox(recordingLog());
    const s = session();
    s.open = async () => { throw new Error('damaged'); };
    inbox.attach(s);
    await inbox.deliver(['/x.nubo']);
    inbox.failed(new Error('queue poisoned'));
    assert.deepEqual(s.events, [['failed', '/x.nubo', 'damaged'], ['failed', null, 'queue poisoned']]);
  });
});

describe('opened files at start', () => {
  function setup(takeAnswer) {
    const delivered = [];
    const inbox = { deliver: (p) => { delivered.push(p); return Promise.resolve(); }, failed: (e) => delivered.push(['failed', e.message]) };
    let handler;
    let release;
    const take = () => new Promise((resolve, reject) => { release = () => (takeAnswer instanceof Error ? reject(takeAnswer) : resolve(takeAnswer)); });
    let t = 0;
    const started = startOpenedFiles(inbox, { take, listen: (_name, fn) => { handler = fn; return () => {}; }, now: () => t });
    return { delivered, emit: (paths) => handler({ paths }), release: () => { release(); return started.done; }, advance: (ms) => { t += ms; } };
  }

  test('a path announced by an event before the drain is not opened twice', async () => {
    const s = setup(['/a.nubo', '/b.nubo']);
    await new Promise((r) => setImmediate(r));
    s.emit(['/a.nubo']);
    await s.release();
    assert.deepEqual(s.delivered, [['/a.nubo'], ['/b.nubo']]);
  });

  test('an event right after the drain that repeats a drained path is dropped; later it opens again', async () => {
    const s = setup(['/a.nubo']);
    await new Promise((r) => setImmediate(r));
    await s.release();
    s.emit(['/a.nubo', '/c.nubo']);
    s.advance(5000);
    s.emit(['/a.nubo']);
    assert.deepEqual(s.delivered, [['/a.nubo'], ['/c.nubo'], ['/a.nubo']]);
  });

  test('a failed drain is reported once', async () => {
    const s = setup(new Error('Open-file queue is poisoned'));
    await new Promise((r) => setImmediate(r));
    await s.release();
    assert.deepEqual(s.delivered, [['failed', 'Open-file queue is poisoned']]);
  });
});
