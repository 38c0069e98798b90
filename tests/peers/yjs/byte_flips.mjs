// Loads each of many updates into a fresh peer document and tells whether the peer refuses it and,
// when it does not, whether a fresh document loaded from the peer's own encoding shows the same
// maps. Input {"cases": [{"update": Base64, "roots": [names]}, ...]}; output {"results": [{"refused",
// "round_trips"}, ...]} in the same order, with "json" and "reloaded_json" (null when unreadable) of
// the two documents where they differ.
import * as Y from 'yjs'
import { readFileSync } from 'node:fs'
import { rootsJSON, unb64, canonical } from './common.mjs'

const input = JSON.parse(readFileSync(process.argv[2], 'utf8'))

const load = (bytes) => {
  const d = new Y.Doc()
  try {
    Y.applyUpdate(d, bytes)
    return { d, refused: false }
  } catch {
    return { d, refused: true }
  }
}

const jsonOf = (d, roots) => {
  try {
    return rootsJSON(d, roots)
  } catch {
    return null
  }
}

// The peer logs some refusals to the console itself; keep stdout for the answer.
console.log = () => {}
console.warn = () => {}
console.error = () => {}

const results = input.cases.map(({ update, roots }) => {
  const first = load(unb64(update))
  if (first.refused) return { refused: true }
  const json = jsonOf(first.d, roots)
  let reloadedJson = null
  try {
    const reloaded = load(Y.encodeStateAsUpdate(first.d))
    if (!reloaded.refused) reloadedJson = jsonOf(reloaded.d, roots)
  } catch {}
  if (json !== null && reloadedJson !== null && canonical(json) === canonical(reloadedJson)) {
    return { refused: false, round_trips: true }
  }
  return { refused: false, round_trips: false, json, reloaded_json: reloadedJson }
})
process.stdout.write(JSON.stringify({ results }) + '\n')
