// One round of the seeded random test. Input {"seed", "state", "local", "roots"}: "state" is the
// C++ document before its own edits of this round, "local" the C++ document after them. Three peers
// start from "state", edit it concurrently (seeded, with partial syncs among them) and their merged
// update is printed with the JSON that every peer reaches once it has both sides.
import * as Y from 'yjs'
import { readFileSync } from 'node:fs'
import { rootsJSON, b64, unb64, sync, canonical } from './common.mjs'

const input = JSON.parse(readFileSync(process.argv[2], 'utf8'))
let seed = input.seed >>> 0
const rand = () => {
  // mulberry32
  seed = (seed + 0x6D2B79F5) >>> 0
  let t = seed
  t = Math.imul(t ^ (t >>> 15), t | 1)
  t ^= t + Math.imul(t ^ (t >>> 7), t | 61)
  return ((t ^ (t >>> 14)) >>> 0) / 4294967296
}
const pick = (list) => list[Math.floor(rand() * list.length)]
const int = (n) => Math.floor(rand() * n)

const keys = ['a', 'b', 'c', 'd', 'e', 'sys:id', 'prop:xywh', '1', '20']
const texts = ['x', 'hello', '😀', 'a😀b', '中文', '']
const plain = () => pick([
  () => int(1000) - 500, () => rand() * 100, () => pick(texts), () => true, () => null,
  () => ({ id: pick(texts), n: int(10) }), () => [int(5), pick(texts)]
])()

// Every shared type reachable from the root maps.
const typesOf = (d) => {
  const out = []
  const walk = (t) => {
    out.push(t)
    if (t instanceof Y.Map) t.forEach((v) => { if (v instanceof Y.AbstractType) walk(v) })
    if (t instanceof Y.Array) t.forEach((v) => { if (v instanceof Y.AbstractType) walk(v) })
  }
  for (const name of input.roots) walk(d.getMap(name))
  return out
}

const edit = (d) => {
  const t = pick(typesOf(d))
  if (t instanceof Y.Map) {
    const r = int(10)
    if (r < 5) t.set(pick(keys), plain())
    else if (r < 6) t.set(pick(keys), new Y.Map())
    else if (r < 7) t.set(pick(keys), new Y.Array())
    else if (r < 8) t.set(pick(keys), new Y.Text(pick(texts)))
    else t.delete(pick(keys))
  } else if (t instanceof Y.Array) {
    const r = int(10)
    if (r < 5) t.insert(int(t.length + 1), [plain(), plain()].slice(0, 1 + int(2)))
    else if (r < 6) t.insert(int(t.length + 1), [new Y.Map()])
    else if (t.length > 0) {
      const at = int(t.length)
      t.delete(at, Math.min(1 + int(3), t.length - at))
    }
  } else if (t instanceof Y.Text) {
    if (int(3) < 2 || t.length === 0) t.insert(int(t.length + 1), pick(texts))
    else {
      const at = int(t.length)
      t.delete(at, Math.min(1 + int(3), t.length - at))
    }
  }
}

const peers = [1, 2, 3].map((i) => {
  const d = new Y.Doc()
  d.clientID = (input.seed >>> 0) * 4 + i
  Y.applyUpdate(d, unb64(input.state))
  return d
})
for (let step = 0; step < 30; step++) {
  if (int(6) === 0) sync(pick(peers), pick(peers))
  else edit(pick(peers))
}
const update = Y.mergeUpdates(peers.map((p) => Y.encodeStateAsUpdate(p)))

const a = new Y.Doc()
Y.applyUpdate(a, unb64(input.local))
Y.applyUpdate(a, update)
const b = new Y.Doc()
Y.applyUpdate(b, update)
Y.applyUpdate(b, unb64(input.local))
const json = rootsJSON(a, input.roots)
console.log(JSON.stringify({ update: b64(update), json, orders_agree: canonical(rootsJSON(b, input.roots)) === canonical(json) }))
