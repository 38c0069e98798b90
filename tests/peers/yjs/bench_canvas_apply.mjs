// The peer's side of the canvas apply benchmark.
//   make STATE_FILE: writes the editor state of the shared canvas layout (its update, with a link
//     view and a "links" entry for each connector) as JSON text.
//   time STATE_FILE PROPOSAL_FILE ITERATIONS: does what the back-end does to apply a canvas
//     proposal (read the state, open the document, add cards, move objects, draw the relations that
//     have both ends on the canvas, encode the state, read the cards sorted by id, write the JSON)
//     and prints {"peer_ms" per round, "objects", "link_views"} of the last round.
import * as Y from 'yjs'
import { readFileSync, writeFileSync } from 'node:fs'
import { addConnector, buildCanvas, shortId, connectors } from './canvas_layout.mjs'

const [mode, stateFile, proposalFile, iterationsText] = process.argv.slice(2)

if (mode === 'make') {
  const d = buildCanvas()
  const linkViews = {}
  const links = {}
  const elements = d.getMap('blocks').get('surface').get('prop:elements').get('value')
  for (let i = 0; i < connectors; i++) {
    const id = shortId('r', i) + ':view'
    const c = elements.get(id)
    linkViews[id] = {
      connector_id: id, created_at: '2026-01-01T00:00:00.000Z', relation_id: shortId('r', i),
      source_instance: c.get('source').id, target_instance: c.get('target').id, view_id: id
    }
    links[id] = shortId('r', i)
  }
  const state = {
    format: 'blocksuite-yjs-v1', link_views: linkViews, links,
    update: Buffer.from(Y.encodeStateAsUpdate(d)).toString('base64'), view_version: 2
  }
  writeFileSync(stateFile, JSON.stringify(state))
  process.exit(0)
}

const flavourOf = (v) => (v instanceof Y.Map ? String(v.get('sys:flavour')) : undefined)
const position = (b) => JSON.stringify([b.x, b.y, b.width, b.height])

const apply = (stateText, proposal) => {
  const state = JSON.parse(stateText)
  if (typeof state.update !== 'string') throw new Error('no update')
  const doc = new Y.Doc()
  Y.applyUpdate(doc, Buffer.from(state.update, 'base64'))
  if (doc.store.pendingStructs !== null || doc.store.pendingDs !== null) throw new Error('incomplete')
  const blocks = doc.getMap('blocks')
  let surface
  for (const [, v] of blocks) {
    if (flavourOf(v) === 'affine:surface') { surface = v; break }
  }
  const elements = surface.get('prop:elements').get('value')
  const views = state.link_views !== null && typeof state.link_views === 'object' ? { ...state.link_views } : {}
  const byPage = (documentId) => {
    for (const [k, v] of blocks) if (v instanceof Y.Map && String(v.get('prop:pageId')) === documentId) return k
    return undefined
  }
  doc.transact(() => {
    for (const a of proposal.actions) {
      if (a.type === 'create_document') {
        const o = a.object
        const card = new Y.Map()
        blocks.set(o.id, card)
        card.set('sys:id', o.id)
        card.set('sys:flavour', 'affine:embed-synced-doc')
        card.set('sys:version', 1)
        card.set('sys:children', new Y.Array())
        card.set('prop:pageId', o.document_id)
        card.set('prop:xywh', position(o))
        card.set('prop:index', 'a0')
        card.set('prop:style', 'syncedDoc')
        card.set('prop:rotate', 0)
        surface.get('sys:children').push([o.id])
      } else if (a.type === 'move_object') {
        if (blocks.has(a.object_id)) blocks.get(a.object_id).set('prop:xywh', position(a.bounds))
        else elements.get(a.object_id).set('xywh', position(a.bounds))
      }
    }
    for (const a of proposal.actions) {
      if (a.type !== 'create_relation') continue
      const source = byPage(a.source_document)
      const target = a.target_object
      if (source === undefined) continue
      const id = a.relation_id + ':view'
      addConnector(elements, id, source, target)
      views[id] = {
        connector_id: id, created_at: new Date().toISOString(), relation_id: a.relation_id,
        source_instance: source, target_instance: target, view_id: id
      }
    }
  })
  const links = {}
  for (const [k, v] of Object.entries(views)) if (typeof v.relation_id === 'string') links[k] = v.relation_id
  state.links = links
  state.link_views = views
  state.view_version = 2
  state.update = Buffer.from(Y.encodeStateAsUpdate(doc)).toString('base64')
  const objects = []
  for (const [k, v] of blocks) {
    if (flavourOf(v) !== 'affine:embed-synced-doc') continue
    const xywh = JSON.parse(String(v.get('prop:xywh')))
    if (!Array.isArray(xywh) || xywh.length !== 4 || xywh.some((n) => typeof n !== 'number')) throw new Error('xywh')
    objects.push({ id: k, document_id: String(v.get('prop:pageId')), x: xywh[0], y: xywh[1], width: xywh[2], height: xywh[3] })
  }
  objects.sort((a, b) => (a.id < b.id ? -1 : a.id > b.id ? 1 : 0))
  return { text: JSON.stringify(state), objects, views }
}

const stateText = readFileSync(stateFile, 'utf8')
const proposal = JSON.parse(readFileSync(proposalFile, 'utf8'))
const iterations = Number(iterationsText)
for (let i = 0; i < 3; i++) apply(stateText, proposal)
let last
const start = process.hrtime.bigint()
for (let i = 0; i < iterations; i++) last = apply(stateText, proposal)
const ms = Number(process.hrtime.bigint() - start) / 1e6 / iterations
console.log(JSON.stringify({ peer_ms: ms, objects: last.objects.length, link_views: Object.keys(last.views).length }))
