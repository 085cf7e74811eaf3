// Runs one font reader on a file and prints its answer as JSON, the way the
// page would use it; the hostile-file tests run it under /usr/bin/time to
// read its time and memory.
//   node read-font.mjs extractFace|readFontFeatures|readCharacterMap FILE
import { readFileSync } from 'node:fs';
import { extractFace, readCharacterMap, readFontFeatures, streamInflate } from '../../../src/fonts/font-files.js';

const [reader, path] = process.argv.slice(2);

async function answer() {
  const bytes = readFileSync(path);
  if (reader === 'extractFace') return { bytes: extractFace(bytes, 0).length };
  if (reader === 'readFontFeatures') return { tags: await readFontFeatures(bytes, { inflate: streamInflate }) };
  if (reader === 'readCharacterMap') {
    // as the rasterizer looks for sentinel characters: the first 20,000 mapped code points, then whether they ink
    const map = readCharacterMap(bytes);
    const codepoints = map.codepoints(20000);
    let inked = 0;
    for (let c = 0; c <= 0xffff; c += 1) if (map.inks(c)) inked += 1;
    return { codepoints: codepoints.length, first: codepoints.slice(0, 3), inked };
  }
  throw new Error(`unknown reader ${reader}`);
}

// node --test runs every file under test/ as well: without a file it has
// nothing to read and ends quietly.
if (path !== undefined) {
  try {
    console.log(JSON.stringify(await answer()));
  } catch (error) {
    console.log(JSON.stringify({ error: error.name, message: error.message }));
  }
}
