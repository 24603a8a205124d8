// Makes the page's parts and the page, one self-contained HTML file.
//   node web/make_page.mjs files OUTPUT.js PATH=FILE...
//       the files the simulation reads (PATH in its file system, FILE here),
//       gzipped and in base64, as `var Orrery_Files = [[PATH, DATA], ...]`
//   node web/make_page.mjs page OUTPUT.html ORRERY_WASM.js ORRERY_FILES.js ORRERY_PAGE.js
//       web/page.html with the style sheet, the WebAssembly module's loader
//       (the module inline in it), the files and the bundled script in place
import { readFileSync, writeFileSync, renameSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { gzipSync } from 'node:zlib';

const [command, output, ...inputs] = process.argv.slice(2);
const here = dirname(fileURLToPath(import.meta.url));

function writeWhole(path, text) {
  writeFileSync(`${path}.new`, text);
  renameSync(`${path}.new`, path);
}

// Inside a <script> element nothing may close it early.
const inline = (script) => script.replace(/<\/(script)/gi, '<\\/$1').replace(/<!--/g, '<\\!--');

if (command === 'files' && output && inputs.length > 0) {
  const files = inputs.map((pair) => {
    const at = pair.indexOf('=');
    if (at <= 0) throw new Error(`not PATH=FILE: ${pair}`);
    const data = gzipSync(readFileSync(pair.slice(at + 1)), { level: 9 }).toString('base64');
    return [pair.slice(0, at), data];
  });
  writeWhole(output, `var Orrery_Files = ${JSON.stringify(files)};\n`);
} else if (command === 'page' && output && inputs.length === 3) {
  const [wasmScript, filesScript, pageScript] = inputs;
  const parts = {
    '/*@PAGE_CSS@*/': readFileSync(join(here, 'page.css'), 'utf8'),
    '/*@WASM_JS@*/': inline(readFileSync(wasmScript, 'utf8')),
    '/*@FILES_JS@*/': inline(readFileSync(filesScript, 'utf8')),
    '/*@PAGE_JS@*/': inline(readFileSync(pageScript, 'utf8')),
  };
  let page = readFileSync(join(here, 'page.html'), 'utf8');
  for (const [mark, text] of Object.entries(parts)) {
    if (!page.includes(mark)) throw new Error(`web/page.html has no ${mark}`);
    page = page.split(mark).join(text);
  }
  writeWhole(output, page);
} else {
  console.error('usage: node web/make_page.mjs files OUTPUT.js PATH=FILE...\n' +
    '       node web/make_page.mjs page OUTPUT.html ORRERY_WASM.js ORRERY_FILES.js ORRERY_PAGE.js');
  process.exit(2);
}
