// Builds a small canvas editor state in BlockSuite's layout and prints {"update": Base64}: a page,
// a surface whose element map holds a shape, a connector between the two cards and a deleted
// element, two document cards, a note block and a deleted card. Input {"client": id}.
import * as Y from 'yjs'
import { readFileSync } from 'node:fs'
import { doc, b64 } from './common.mjs'

const input = JSON.parse(readFileSync(process.argv[2], 'utf8'))
const d = doc(input.client)
const blocks = d.getMap('blocks')
const block = (id, flavour, version) => {
  const b = new Y.Map()
  blocks.set(id, b)
  b.set('sys:id', id)
  b.set('sys:flavour', flavour)
  b.set('sys:version', version)
  b.set('sys:children', new Y.Array())
  return b
}
const card = (id, pageId, xywh) => {
  const c = block(id, 'affine:embed-synced-doc', 1)
  c.set('prop:pageId', pageId)
  c.set('prop:xywh', xywh)
  c.set('prop:index', 'a0')
  c.set('prop:style', 'syncedDoc')
  c.set('prop:rotate', 0)
  blocks.get('surface').get('sys:children').push([id])
}
d.transact(() => {
  const page = block('page', 'affine:page', 2)
  page.set('prop:title', new Y.Text('Peer canvas'))
  block('surface', 'affine:surface', 5)
  page.get('sys:children').push(['surface'])
  const elements = new Y.Map()
  blocks.get('surface').set('prop:elements', elements)
  elements.set('type', '$blocksuite:internal:native$')
  const value = new Y.Map()
  elements.set('value', value)
  card('card-b', 'doc-b', '[300,0,200,100]')
  card('card-a', 'doc-a', '[0, 0, 200.5, 100]')
  const note = block('note', 'affine:note', 1)
  note.set('prop:xywh', '[5,5,5,5]')
  note.set('prop:pageId', 'doc-a')
  const shape = new Y.Map()
  value.set('shape', shape)
  shape.set('id', 'shape')
  shape.set('type', 'shape')
  shape.set('xywh', '[10,10,50,50]')
  const connector = new Y.Map()
  value.set('old-connector', connector)
  connector.set('id', 'old-connector')
  connector.set('type', 'connector')
  connector.set('source', { id: 'card-a' })
  connector.set('target', { id: 'card-b' })
  value.set('gone', new Y.Map())
  card('card-gone', 'doc-gone', '[0,0,1,1]')
})
d.transact(() => {
  blocks.get('surface').get('prop:elements').get('value').delete('gone')
  blocks.delete('card-gone')
})
console.log(JSON.stringify({ update: b64(Y.encodeStateAsUpdate(d)) }))
