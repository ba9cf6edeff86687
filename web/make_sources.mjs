// Writes the page's sources.js: the core's module, the zip writer and the
// Worker's code as text, of which the page makes its Workers, as a page
// opened from a folder may load no script by its URL into one.
//
//   node make_sources.mjs MODULE.js ZIP.js WORKER.js OUT.js
import {readFileSync, writeFileSync} from 'node:fs';

const [module_path, zip_path, worker_path, out_path] = process.argv.slice(2);
const text = (path) => JSON.stringify(readFileSync(path, 'utf8'));
writeFileSync(out_path, `'use strict';\nconst BGM_MODULE_SOURCE = ${text(module_path)};\n` +
                        `const BGM_ZIP_SOURCE = ${text(zip_path)};\n` +
                        `const BGM_WORKER_SOURCE = ${text(worker_path)};\n`);
