// One design-file read as a whole process, the like of psd-tools opening a
// file and taking every layer out: the file read, checked and decoded as
// the reading Worker does it, every layer's pixels and (unless
// "layers-only") the flattened image. Prints the number of layers read.
// Run: node bench/lib/psd-read-file.mjs FILE [layers-only]
import { readFileSync } from 'node:fs';
import { basename } from 'node:path';
import { readPsd } from '../../frontend/src/design-import/psd/read.js';

const [path, mode] = process.argv.slice(2);
const read = await readPsd(readFileSync(path), { fileName: basename(path), skipComposite: mode === 'layers-only' });
if (mode !== 'layers-only' && !read.composite) throw new Error('the flattened image was not read');
console.log(read.pixels.size);
