// Checks the LaTeX verdict table against Temml: every row's verdict must be Temml's own for that
// formula and display style. Usage: node agree.mjs TABLE.tsv [--write]; with --write, prints the
// table with Temml's verdicts instead. Exits 77 (skipped) when Temml is not installed.
import { readFileSync } from 'node:fs'

let temml
try {
  temml = (await import('temml')).default
} catch {
  console.log('temml is not installed: run npm ci in tests/peers/latex')
  process.exit(77)
}

const converts = (formula, style) => {
  try {
    temml.renderToString(formula, { displayMode: style === 'display', throwOnError: true })
    return 'ok'
  } catch {
    return 'error'
  }
}

const [table, mode] = process.argv.slice(2)
const lines = readFileSync(table, 'utf8').split('\n')
let rows = 0
let disagreements = 0
const out = []
for (const line of lines) {
  if (line === '' || line.startsWith('#')) {
    out.push(line)
    continue
  }
  const [style, verdict, ...rest] = line.split('\t')
  const formula = rest.join('\t')
  const peer = converts(formula, style)
  rows++
  out.push([style, peer, formula].join('\t'))
  if (peer !== verdict) {
    disagreements++
    if (mode !== '--write') console.log(`${style}\t${formula}: table says ${verdict}, Temml says ${peer}`)
  }
}
if (mode === '--write') {
  process.stdout.write(out.join('\n'))
  process.exit(0)
}
if (rows === 0) {
  console.log('the table has no rows')
  process.exit(1)
}
console.log(`${rows - disagreements} passed, ${disagreements} failed`)
process.exit(disagreements === 0 ? 0 : 1)
