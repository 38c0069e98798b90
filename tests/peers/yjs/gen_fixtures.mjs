// Writes tests/yjs/fixtures/peer_cases.json: updates made by the reference peer, and what the peer
// sees after applying them one by one (JSON of the root maps, pending state, its own re-encoding).
import * as Y from 'yjs'
import { writeFileSync } from 'node:fs'
import { doc, rootsJSON, b64, pendingOf, recordUpdates, sync } from './common.mjs'

const cases = []

const addCase = (name, roots, updates) => {
  const d = new Y.Doc()
  d.clientID = 999999
  const steps = updates.map((u) => {
    Y.applyUpdate(d, u)
    return { json: rootsJSON(d, roots), ...pendingOf(d), state: b64(Y.encodeStateAsUpdate(d)) }
  })
  cases.push({ name, roots, updates: updates.map(b64), steps })
}

// Plain values of every kind in a map.
{
  const d = doc(1)
  const m = d.getMap('root')
  d.transact(() => {
    m.set('string', 'hello "world"\n\t\u0001')
    m.set('unicode', 'grüße 😀 中文')
    m.set('int', 42)
    m.set('negative', -7)
    m.set('zero', 0)
    m.set('int31', 2147483647)
    m.set('big', 4294967296)
    m.set('float', 3.25)
    m.set('float64', 0.1)
    m.set('tiny', 1e-7)
    m.set('huge', 1e21)
    m.set('true', true)
    m.set('false', false)
    m.set('null', null)
    m.set('undefined', undefined)
    m.set('object', { b: 1, a: [1, 'x', null], 2: 'two', 10: 'ten', nested: { deep: { deeper: true } } })
    m.set('array', [1, 2.5, 'three', [4], { five: 5 }])
    m.set('bytes', new Uint8Array([0, 1, 254, 255]))
    m.set('bigint', 12345678901234n)
    m.set('', 'empty key')
  })
  addCase('map_plain_values', ['root'], [Y.encodeStateAsUpdate(d)])
}

// Nested shared types, texts with surrogate pairs, XML types, embeds, formats and sub-documents.
{
  const d = doc(2)
  const m = d.getMap('blocks')
  d.transact(() => {
    const page = new Y.Map()
    m.set('page', page)
    page.set('sys:id', 'page')
    page.set('sys:version', 2)
    const title = new Y.Text('Canvas 😀 title 👩‍💻')
    page.set('prop:title', title)
    const children = new Y.Array()
    page.set('sys:children', children)
    children.push(['a', 'b'])
    children.push([new Y.Map(), new Y.Text('x'), new Y.Array()])
    const inner = children.get(2)
    inner.set('k', 'v')
    const text = new Y.Text()
    m.set('rich', text)
    text.insert(0, 'plain ')
    text.insert(6, 'bold', { bold: true })
    text.insertEmbed(10, { image: 'cat.png' })
    text.insert(11, ' 😀😀')
    const frag = new Y.XmlFragment()
    m.set('xml', frag)
    const el = new Y.XmlElement('Paragraph')
    frag.insert(0, [el])
    el.setAttribute('class', 'intro')
    el.insert(0, [new Y.XmlText('hi there')])
    const formatted = new Y.XmlText()
    el.insert(1, [formatted])
    formatted.insert(0, 'bold', { b: {} })
    formatted.insert(4, ' link', { a: { href: 'x.html', title: 'T' } })
    formatted.insert(9, ' plain')
    formatted.insert(15, ' both', { b: {}, i: true })
    formatted.insertEmbed(20, { img: 1 })
    const hook = new Y.XmlHook('custom')
    m.set('hook', hook)
    hook.set('h', 1)
    m.set('subdoc', new Y.Doc({ guid: 'sub-guid-1' }))
  })
  addCase('nested_types', ['blocks'], [Y.encodeStateAsUpdate(d)])
}

// JSON contents (a legacy kind no API writes any more) and a binary in a list.
{
  const d = doc(3)
  const a = d.getMap('root').set('list', new Y.Array())
  d.transact((tr) => {
    const item = new Y.Item(Y.createID(d.clientID, Y.getState(d.store, d.clientID)), null, null, null, null, a, null,
      new Y.ContentJSON([{ a: 1, b: [true, null] }, 'text', 2.5, undefined]))
    item.integrate(tr, 0)
  })
  a.push([new Uint8Array([9, 8, 7]), 'after'])
  addCase('json_and_binary_content', ['root'], [Y.encodeStateAsUpdate(d)])
}

// Overwritten and deleted entries, list and text deletions (also inside a surrogate pair), and a
// deleted nested type whose content the peer collected.
{
  const d = doc(4)
  const updates = recordUpdates(d)
  const m = d.getMap('root')
  m.set('a', 1)
  m.set('a', 2)
  m.set('b', 'gone')
  m.delete('b')
  const arr = new Y.Array()
  m.set('arr', arr)
  arr.push([1, 2, 3, 4, 5, 6])
  arr.delete(1, 2)
  arr.insert(2, ['x'])
  const text = new Y.Text('a😀b😀c')
  m.set('text', text)
  text.delete(2, 1)
  text.delete(0, 1)
  const doomed = new Y.Map()
  m.set('doomed', doomed)
  doomed.set('child', new Y.Text('child text'))
  doomed.set('other', 5)
  m.delete('doomed')
  addCase('deletions', ['root'], [Y.encodeStateAsUpdate(d)])
  addCase('deletions_incremental', ['root'], updates)
}

// Concurrent edits by three clients from one base: same keys, same list and text positions.
{
  const base = doc(10)
  const m = base.getMap('root')
  m.set('list', new Y.Array())
  m.get('list').push(['start', 'end'])
  m.set('text', new Y.Text('[]'))
  const baseUpdate = Y.encodeStateAsUpdate(base)
  const peers = [doc(20), doc(15), doc(30)]
  for (const p of peers) Y.applyUpdate(p, baseUpdate)
  peers.forEach((p, i) => {
    const pm = p.getMap('root')
    pm.set('winner', 'client ' + p.clientID)
    pm.set('own' + i, i)
    pm.get('list').insert(1, ['p' + i + 'a', 'p' + i + 'b'])
    pm.get('text').insert(1, 'abc'[i] + '😀')
    const sub = new Y.Map()
    pm.set('shared', sub)
    sub.set('from', i)
  })
  // The first two see each other before editing once more.
  sync(peers[0], peers[1])
  sync(peers[1], peers[0])
  peers[0].getMap('root').get('list').insert(2, ['after-sync'])
  peers[1].getMap('root').get('text').insert(2, 'Z')
  peers[1].getMap('root').get('list').delete(0, 1)
  const updates = [baseUpdate, ...peers.map((p) => Y.encodeStateAsUpdate(p))]
  addCase('concurrent_three_clients', ['root'], updates)
  addCase('concurrent_reverse_order', ['root'], [...updates].reverse())
}

// Pending structs: the later transaction of a client first, then the earlier one.
{
  const d = doc(40)
  const updates = recordUpdates(d)
  const m = d.getMap('root')
  m.set('first', 1)
  m.set('second', 2)
  m.set('third', new Y.Array())
  m.get('third').push(['x'])
  addCase('pending_missing_earlier', ['root'], [updates[1], updates[3], updates[0], updates[2]])
}

// Pending structs: a client's insert that depends on another client's item.
{
  const a = doc(50)
  const b = doc(60)
  const aUpdates = recordUpdates(a)
  const bUpdates = recordUpdates(b)
  a.getMap('root').set('list', new Y.Array())
  a.getMap('root').get('list').push(['a1'])
  sync(a, b)
  b.getMap('root').get('list').push(['b1'])
  b.getMap('root').set('b', true)
  addCase('pending_dependency', ['root'], [bUpdates[bUpdates.length - 2], bUpdates[bUpdates.length - 1], aUpdates[0], aUpdates[1]])
}

// A pending delete set: the deletion of structs the document does not have yet.
{
  const d = doc(70)
  const updates = recordUpdates(d)
  const m = d.getMap('root')
  m.set('k', 'v')
  m.set('list', new Y.Array())
  m.get('list').push([1, 2, 3])
  m.get('list').delete(1, 1)
  m.delete('k')
  addCase('pending_delete_set', ['root'], [updates[3], updates[4], updates[0], updates[1], updates[2]])
}

// A merged update with a gap (skip struct) in one client's clock.
{
  const d = doc(80)
  const updates = recordUpdates(d)
  const m = d.getMap('root')
  m.set('one', 1)
  m.set('two', 2)
  m.set('three', 3)
  addCase('skip_struct', ['root'], [Y.mergeUpdates([updates[0], updates[2]]), updates[1]])
}

// A map that holds many entries, replaced over and over: merged deletions and GC ranges.
{
  const d = doc(90)
  const m = d.getMap('root')
  for (let round = 0; round < 5; round++) {
    d.transact(() => {
      for (let i = 0; i < 30; i++) m.set('key' + i, round * 100 + i)
    })
  }
  const t = new Y.Text()
  m.set('typing', t)
  for (let i = 0; i < 50; i++) t.insert(i, String.fromCharCode(97 + (i % 26)))
  t.delete(10, 20)
  addCase('many_overwrites', ['root'], [Y.encodeStateAsUpdate(d)])
}

writeFileSync(new URL('../../yjs/fixtures/peer_cases.json', import.meta.url), JSON.stringify(cases, null, 1) + '\n')
console.log(`wrote ${cases.length} cases`)
