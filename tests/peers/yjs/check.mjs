// Loads updates into a fresh peer document one after the other and prints what the peer sees:
// input {"updates": [Base64...], "roots": [names]}; output {"json", "pending_structs", "pending_ds",
// "state"} after the last update, plus "orders_agree" when the updates, applied in reverse order
// by another peer, give the same JSON.
import * as Y from 'yjs'
import { readFileSync } from 'node:fs'
import { rootsJSON, b64, unb64, pendingOf, canonical } from './common.mjs'

const input = JSON.parse(readFileSync(process.argv[2], 'utf8'))
const load = (updates) => {
  const d = new Y.Doc()
  for (const u of updates) Y.applyUpdate(d, unb64(u))
  return d
}
const d = load(input.updates)
const json = rootsJSON(d, input.roots)
const reversed = load([...input.updates].reverse())
console.log(JSON.stringify({
  json,
  ...pendingOf(d),
  state: b64(Y.encodeStateAsUpdate(d)),
  orders_agree: canonical(rootsJSON(reversed, input.roots)) === canonical(json)
}))
