// A canvas-sized editor state in BlockSuite's layout, shared by the benchmark scripts: a page, a
// surface, 2,000 document cards and 2,000 connectors, after a few rounds of moves.
import * as Y from 'yjs'

// Ids of ten characters, like the nanoids the editor makes.
export const shortId = (prefix, i) => prefix + i.toString(36).padStart(9, '0')
// A connector as the back-end draws a relation: dashed, its entries in the back-end's order.
export const addConnector = (elements, id, source, target) => {
  const c = new Y.Map()
  elements.set(id, c)
  c.set('id', id)
  c.set('type', 'connector')
  c.set('index', 'a0')
  c.set('mode', 2)
  c.set('stroke', '#d97757')
  c.set('strokeStyle', 'dash')
  c.set('strokeWidth', 3)
  c.set('source', { id: source })
  c.set('target', { id: target })
}

export const cards = 2000
export const connectors = 2000
export const buildCanvas = () => {
  const d = new Y.Doc()
  d.clientID = 1234567
  const blocks = d.getMap('blocks')
  d.transact(() => {
    const page = new Y.Map()
    blocks.set('page', page)
    page.set('sys:id', 'page')
    page.set('sys:flavour', 'affine:page')
    page.set('sys:version', 2)
    page.set('sys:children', new Y.Array())
    page.set('prop:title', new Y.Text('Research canvas'))
    const surface = new Y.Map()
    blocks.set('surface', surface)
    surface.set('sys:id', 'surface')
    surface.set('sys:flavour', 'affine:surface')
    surface.set('sys:version', 5)
    const children = new Y.Array()
    surface.set('sys:children', children)
    const elements = new Y.Map()
    surface.set('prop:elements', elements)
    elements.set('type', '$blocksuite:internal:native$')
    const value = new Y.Map()
    elements.set('value', value)
    page.get('sys:children').push(['surface'])
    for (let i = 0; i < cards; i++) {
      const id = shortId('c', i)
      const card = new Y.Map()
      blocks.set(id, card)
      card.set('sys:id', id)
      card.set('sys:flavour', 'affine:embed-synced-doc')
      card.set('sys:version', 1)
      card.set('sys:children', new Y.Array())
      card.set('prop:pageId', shortId('d', i))
      card.set('prop:xywh', JSON.stringify([(i % 50) * 420.5, Math.floor(i / 50) * 310.25, 400, 300]))
      card.set('prop:index', 'a0')
      card.set('prop:style', 'syncedDoc')
      card.set('prop:rotate', 0)
      children.push([id])
    }
    for (let i = 0; i < connectors; i++) {
      const id = shortId('r', i) + ':view'
      addConnector(value, id, shortId('c', i % cards), shortId('c', (i * 7 + 1) % cards))
    }
  })
  // A few rounds of edits, as a canvas that has been worked on carries: moves and deletions.
  for (let round = 0; round < 3; round++) {
    d.transact(() => {
      for (let i = round; i < cards; i += 10) {
        const id = shortId('c', i)
        blocks.get(id).set('prop:xywh', JSON.stringify([i * 1.5, round * 2.25, 400, 300]))
      }
    })
  }
  return d
}
