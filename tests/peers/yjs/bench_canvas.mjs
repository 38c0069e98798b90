// Builds a canvas-sized editor state (a page, a surface, 2,000 document cards and 2,000
// connectors in BlockSuite's layout), writes its update to the file given as argument, and times
// the peer decoding, applying and re-encoding it. Prints {"bytes", "peer_ms", "iterations"}.
import * as Y from 'yjs'
import { writeFileSync } from 'node:fs'
import { buildCanvas } from './canvas_layout.mjs'

const d = buildCanvas()
const update = Y.encodeStateAsUpdate(d)
writeFileSync(process.argv[2], update)

const once = () => {
  const doc = new Y.Doc()
  Y.applyUpdate(doc, update)
  return Y.encodeStateAsUpdate(doc)
}
for (let i = 0; i < 10; i++) once()
const iterations = 30
const start = process.hrtime.bigint()
for (let i = 0; i < iterations; i++) once()
const ms = Number(process.hrtime.bigint() - start) / 1e6 / iterations
console.log(JSON.stringify({ bytes: update.length, peer_ms: ms, iterations }))
