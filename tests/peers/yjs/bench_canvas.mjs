// The peer's side of the Yjs benchmark.
//   make UPDATE_FILE: writes the update of a canvas-sized editor state (a page, a surface, 2,000
//     document cards and 2,000 connectors in BlockSuite's layout).
//   time UPDATE_FILE ENCODED_FILE: times the peer decoding, applying and re-encoding that update,
//     writes its own re-encoding to ENCODED_FILE and prints {"bytes", "peer_ms", "iterations"}.
import * as Y from 'yjs'
import { readFileSync, writeFileSync } from 'node:fs'
import { buildCanvas } from './canvas_layout.mjs'

const [mode, updateFile, encodedFile] = process.argv.slice(2)

if (mode === 'make') {
  writeFileSync(updateFile, Y.encodeStateAsUpdate(buildCanvas()))
  process.exit(0)
}

const update = new Uint8Array(readFileSync(updateFile))
const once = () => {
  const doc = new Y.Doc()
  Y.applyUpdate(doc, update)
  return Y.encodeStateAsUpdate(doc)
}
for (let i = 0; i < 10; i++) once()
const iterations = 30
let encoded
const start = process.hrtime.bigint()
for (let i = 0; i < iterations; i++) encoded = once()
const ms = Number(process.hrtime.bigint() - start) / 1e6 / iterations
writeFileSync(encodedFile, encoded)
console.log(JSON.stringify({ bytes: update.length, peer_ms: ms, iterations }))
