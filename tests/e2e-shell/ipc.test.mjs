// The real nubo-album window under Xvfb, driven by WebKitWebDriver: the
// command channel under wide arguments. A body is read and its JSON parsed
// on a worker; the main thread only dispatches, so the window and the
// inline commands keep answering while a wide argument object is read.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { Driver } from './webdriver.mjs';

const bin = process.env.NUBO_ALBUM_BIN;
const work = process.env.NUBO_E2E_DIR;
process.env.NUBO_E2E_STDERR = join(work, 'app.log');

let driver;
let session;

before(async () => {
  driver = await Driver.start(join(work, 'driver-ipc.log'));
  session = await driver.newSession(bin, ['--automation']);
  await session.openApp();
});

after(async () => {
  if (session) await session.close();
  if (driver) driver.stop();
});

test('a wide argument object is answered, and inline calls keep answering while it is read', async () => {
  // On a busy machine one inline call can take as long as the whole wide one:
  // measure again once before judging.
  const measure = () => session.run(`async (keys) => {
    const post = (command, body) => fetch('/ipc/' + command, {
      method: 'POST', headers: { 'Content-Type': 'application/json' }, body,
    });
    const quick = async () => {
      const t = performance.now();
      const res = await post('get_app_paths', '{}');
      await res.text();
      return performance.now() - t;
    };
    // Inline calls on a quiet channel, for comparison.
    const calm = [];
    for (let i = 0; i < 20; i += 1) calm.push(await quick());
    const parts = ['{'];
    for (let i = 0; i < keys; i += 1) parts.push((i ? ',"k' : '"k') + i + '":' + i);
    parts.push('}');
    const body = parts.join('');
    let pending = true;
    const t0 = performance.now();
    const wide = post('get_app_paths', body).then(async (res) => {
      const text = await res.text();
      pending = false;
      return { status: res.status, result: res.headers.get('Nubo-Result'), text, ms: performance.now() - t0 };
    });
    const busy = [];
    const answered = [];
    while (pending) {
      busy.push(await quick());
      answered.push(performance.now());
    }
    let gap = 0;
    for (let i = 1; i < answered.length; i += 1) gap = Math.max(gap, answered[i] - answered[i - 1]);
    // The same object with one key twice: refused, naming the key.
    const dup = await post('get_app_paths', body.slice(0, -1) + ',"k' + (keys - 1) + '":0}');
    return { calm, busy, gap, wide: await wide, bytes: body.length,
             dup: { status: dup.status, result: dup.headers.get('Nubo-Result'), text: await dup.text() } };
  }`, 1000000);
  let r = await measure();
  if (r.busy.length < 3) r = await measure();
  assert.equal(r.wide.status, 200);
  assert.equal(r.wide.result, 'ok');
  assert.ok(JSON.parse(r.wide.text).cacheDir);
  assert.equal(r.dup.status, 400);
  assert.equal(r.dup.result, 'rejected');
  assert.match(r.dup.text, /duplicate key "k999999"/);
  const most = (a) => Math.max(...a);
  const median = (a) => [...a].sort((x, y) => x - y)[Math.floor(a.length / 2)];
  console.log(`${(r.bytes / 1048576).toFixed(1)} MB of arguments answered in ${r.wide.ms.toFixed(0)} ms; ` +
    `inline calls meanwhile: ${r.busy.length}, median ${median(r.busy).toFixed(1)} ms, at most ${most(r.busy).toFixed(1)} ms, ` +
    `longest pause between answers ${r.gap.toFixed(0)} ms ` +
    `(quiet: median ${median(r.calm).toFixed(1)} ms, at most ${most(r.calm).toFixed(1)} ms)`);
  assert.ok(r.busy.length >= 3, `only ${r.busy.length} inline calls were answered while the wide one was read`);
  // Parsed on the main thread, the object stops every answer for as long as
  // its parse takes (over a third of the whole call here); parsed on a worker,
  // the answers go on.
  assert.ok(r.gap < r.wide.ms / 5, `the answers stopped for ${r.gap.toFixed(0)} ms of ${r.wide.ms.toFixed(0)} ms`);
});
