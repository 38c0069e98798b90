// Writes a workbook again in another SheetJS book type, for the benchmark's XLS inputs.
//   node write_workbook.mjs IN OUT BOOKTYPE      (BOOKTYPE: biff8, biff5, …)
import { readFileSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
const require = createRequire(import.meta.url);
const XLSX = require('xlsx');

const [input, output, bookType] = process.argv.slice(2);
const workbook = XLSX.read(readFileSync(input), { type: 'buffer' });
writeFileSync(output, XLSX.write(workbook, { type: 'buffer', bookType }));
