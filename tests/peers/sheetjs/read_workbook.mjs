// Reads a workbook as SheetJS does for import: XLSX.read, then sheet_to_csv of every sheet. Reads
// it once to warm the JIT, then once timed; prints the milliseconds of the timed read, the number
// of CSV lines and the CSV bytes, so the caller can check the work was done.
//   node read_workbook.mjs FILE
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
const require = createRequire(import.meta.url);
const XLSX = require('xlsx');

const bytes = readFileSync(process.argv[2]);
function convert() {
  const workbook = XLSX.read(bytes, { type: 'buffer' });
  let lines = 0;
  let size = 0;
  for (const name of workbook.SheetNames) {
    const csv = XLSX.utils.sheet_to_csv(workbook.Sheets[name]);
    lines += csv.split('\n').length;
    size += csv.length;
  }
  return { lines, size };
}
convert();
const start = performance.now();
const { lines, size } = convert();
const elapsed = performance.now() - start;
console.log(`${elapsed.toFixed(3)} ${lines} ${size}`);
