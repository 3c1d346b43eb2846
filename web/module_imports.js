// Writes the symbols a side module takes from its program, as the JSON list
// that -sEXPORTED_FUNCTIONS reads from a file: the program then keeps and
// exports those alone, not the whole C library.
//
//   node web/module_imports.js SIDE.wasm OUT.json [SYMBOL...]
//
// SYMBOL: more of the program's own exports, e.g. _main.
'use strict';

const fs = require('node:fs');

// What the dynamic linker provides itself, not the program's code.
const linkerGlobals = new Set(['memory', '__indirect_function_table', '__stack_pointer', '__memory_base', '__table_base']);

function importedSymbols(wasm) {
  const symbols = new Set();
  for (const { module, name } of WebAssembly.Module.imports(new WebAssembly.Module(wasm))) {
    if (module === 'env' || module === 'GOT.mem' || module === 'GOT.func') {
      if (!linkerGlobals.has(name)) symbols.add('_' + name);
    }
  }
  return symbols;
}

// A function the module both imports and exports is its own weak copy of an
// inline function it did not take inline: the program cannot provide it, and
// the loader would call the module's copy through JavaScript.
function ownFunctionsImported(wasm) {
  const module = new WebAssembly.Module(wasm);
  const exported = new Set(WebAssembly.Module.exports(module).map(({ name }) => name));
  return WebAssembly.Module.imports(module)
    .filter(({ module: from, kind, name }) => from === 'env' && kind === 'function' && exported.has(name))
    .map(({ name }) => name);
}

const [sideModule, output, ...own] = process.argv.slice(2);
if (!sideModule || !output) {
  console.error('usage: node module_imports.js SIDE.wasm OUT.json [SYMBOL...]');
  process.exit(2);
}
const wasm = fs.readFileSync(sideModule);
const ownImported = ownFunctionsImported(wasm);
if (ownImported.length > 0) {
  console.error(`module_imports.js: ${sideModule} imports functions it defines itself; give them ` +
    `internal linkage (static): ${ownImported.join(' ')}`);
  process.exit(1);
}
const symbols = [...new Set([...own, ...importedSymbols(wasm)])].sort();
const text = JSON.stringify(symbols) + '\n';
// Written only when it changed, so the program is not linked again for nothing.
if (!fs.existsSync(output) || fs.readFileSync(output, 'utf8') !== text) fs.writeFileSync(output, text);
