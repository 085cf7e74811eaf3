// A reporter for node's test runner that writes, per test file, how long its
// tests took: the span from the file's first report to its last, and the sum
// of its top-level tests' own times (a file's set-up in `before` counts in the
// first only). tools/test.sh passes it beside the usual reporter and prints
// the slowest files at the end of the run, so a slow addition shows.
export default async function* fileTimes(source) {
  const files = new Map();
  for await (const event of source) {
    const file = event.data?.file;
    if (!file) continue;
    const now = performance.now();
    const entry = files.get(file) ?? { first: now, last: now, own: 0 };
    entry.last = now;
    if ((event.type === 'test:pass' || event.type === 'test:fail') && event.data.nesting === 0) {
      entry.own += event.data.details?.duration_ms ?? 0;
    }
    files.set(file, entry);
  }
  for (const [file, { first, last, own }] of files) {
    yield `${(Math.max(last - first, own) / 1000).toFixed(1)}\t${file}\n`;
  }
}
