// Writes the page's sources.js: the core's module and the Worker's code as
// text, of which the page makes its Workers, as a page opened from a folder
// may load no script by its URL into one. The module's WebAssembly, which
// Emscripten puts into its source as base64, goes apart (BGM_WASM, a data
// URL): the page compiles it once and hands each Worker the compiled module,
// which would otherwise decode and compile it anew.
//
//   node make_sources.mjs MODULE.js OUT.js WORKER_SOURCE.js...
import {readFileSync, writeFileSync} from 'node:fs';

const [module_path, out_path, ...worker_paths] = process.argv.slice(2);
const text = (path) => readFileSync(path, 'utf8');
const inside = /"(data:application\/octet-stream;base64,[A-Za-z0-9+/=]+)"/;
const module_source = text(module_path);
const wasm = inside.exec(module_source);
if (wasm === null)
    throw new Error(module_path + ' holds no WebAssembly as base64: was it linked with -sSINGLE_FILE=1?');
const glue = module_source.replace(inside, '""');
writeFileSync(out_path, `'use strict';\nconst BGM_WASM = ${JSON.stringify(wasm[1])};\n` +
                        `const BGM_MODULE_SOURCE = ${JSON.stringify(glue)};\n` +
                        `const BGM_WORKER_SOURCE = ${JSON.stringify(worker_paths.map(text).join('\n'))};\n`);
