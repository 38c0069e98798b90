// Helpers shared by the peer scripts: documents with fixed client ids, JSON of root maps, Base64.
import * as Y from 'yjs'

export const doc = (clientID) => {
  const d = new Y.Doc()
  d.clientID = clientID
  return d
}

const replacer = (_key, value) => (typeof value === 'bigint' ? Number(value) : value)

// JSON text of the named root maps, as {"name": map.toJSON(), ...}.
export const rootsJSON = (d, names) => {
  const out = {}
  for (const name of names) out[name] = d.getMap(name).toJSON()
  return JSON.stringify(out, replacer)
}

export const b64 = (bytes) => Buffer.from(bytes).toString('base64')
export const unb64 = (text) => new Uint8Array(Buffer.from(text, 'base64'))

export const pendingOf = (d) => ({
  pending_structs: d.store.pendingStructs !== null,
  pending_ds: d.store.pendingDs !== null
})

// Every update a document emits, in order.
export const recordUpdates = (d) => {
  const updates = []
  d.on('update', (u) => updates.push(u))
  return updates
}

export const sync = (from, to) => Y.applyUpdate(to, Y.encodeStateAsUpdate(from, Y.encodeStateVector(to)))

// JSON text with object keys sorted, for comparisons that ignore map order.
export const canonical = (text) => {
  const sort = (v) => {
    if (Array.isArray(v)) return v.map(sort)
    if (v && typeof v === 'object') return Object.fromEntries(Object.keys(v).sort().map((k) => [k, sort(v[k])]))
    return v
  }
  return JSON.stringify(sort(JSON.parse(text)))
}
