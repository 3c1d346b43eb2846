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

const [sideModule, output, ...own] = process.argv.slice(2);
if (!sideModule || !output) {
  console.error('usage: node module_imports.js SIDE.wasm OUT.json [SYMBOL...]');
  process.exit(2);
}
const symbols = [...new Set([...own, ...importedSymbols(fs.readFileSync(sideModule))])].sort();
const text = JSON.stringify(symbols) + '\n';
// Written only when it changed, so the program is not linked again for nothing.
if (!fs.existsSync(output) || fs.readFileSync(output, 'utf8') !== text) fs.writeFileSync(output, text);
