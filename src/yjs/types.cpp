/*
 * Gives map, array and text handles their reads and writes over the document's items. A handle
 * holds just a type pointer, so what it shows is the type's state at the moment of the call. Map
 * reads find the newest item under a key and list reads walk from the type's first item along the
 * right links; both pass over deleted items, and element_of turns most contents into a Value.
 * Writes wrap their value in a content and go through insert_local, which makes the item and
 * integrates it under the open transaction.
 */
#include "yjs/types.h"

#include "yjs/byte_codec.h"
#include "yjs/content_codec.h"
#include "yjs/doc.h"
#include "yjs/doc_impl.h"

namespace qw::yjs {
namespace {

using detail::Item;
using detail::ItemPtr;
using detail::Type;

// A root with no kind set yet is reported as a map.
Value::Kind kind_of(const Type* type) {
  switch (type->kind.value_or(TypeKind::map)) {
    case TypeKind::array: return Value::Kind::array;
    case TypeKind::map: return Value::Kind::map;
    case TypeKind::text: return Value::Kind::text;
    case TypeKind::xml_element: return Value::Kind::xml_element;
    case TypeKind::xml_fragment: return Value::Kind::xml_fragment;
    case TypeKind::xml_hook: return Value::Kind::xml_hook;
    case TypeKind::xml_text: return Value::Kind::xml_text;
  }
  return Value::Kind::map;
}

// The element at `index` of an item's content, as a list or a map shows it.
Value element_of(const Item& item, std::size_t index) {
  const Content& content = item.content;
  // The cases are positions in the Content variant: reordering its alternatives would make the
  // std::get calls below throw. Deleted and format contents (0 and 5) have nothing to show and
  // fall to the undefined value.
  switch (content.index()) {
    case 1: return Value::plain(std::get<JsonContent>(content).values[index]);
    case 2: return Value::plain(Any(std::get<BinaryContent>(content).bytes));
    case 3: {
      // A string content shows one UTF-16 code unit per element.
      std::u16string_view text = std::get<StringContent>(content).text;
      // A character outside the basic plane takes two units, so it spans two elements, each
      // converted alone.
      return Value::plain(Any(detail::utf16_to_utf8(text.substr(index, 1))));
    }
    case 4: return Value::plain(std::get<EmbedContent>(content).value);
    // The type pointer is set by integration; until then the element reads as undefined.
    case 6: return item.type ? Value::of_type(item.type) : Value::plain(Any());
    case 7: return Value::plain(std::get<AnyContent>(content).values[index]);
    case 8: return Value::sub_document(std::get<Boxed<DocContent>>(content)->guid);
    default: return Value::plain(Any());
  }
}

// Makes and integrates one local item under `parent`.
Item* insert_local(detail::DocImpl& doc, detail::TxnState& txn, Type* parent, Item* left, Item* right,
                   detail::MapKey key, Content content) {
  ItemPtr item = doc.pool.make();
  // The store's state is the first clock this client has not used, so the new item continues its
  // run: after an item at clock 5 of length 3, the next gets clock 8.
  item->id = {doc.client_id, doc.store.state(doc.client_id)};
  item->left = left;
  // The origin is the last clock inside the left item, not its id: a left item at clock 5 of
  // length 3 gives origin 7. The right origin is the first clock of the right item.
  if (left) item->origin = left->last_id();
  item->right = right;
  if (right) item->right_origin = right->id;
  item->parent = parent;
  item->parent_sub = key;
  // Length and countability are read before the content is moved into the item.
  item->length = content_length(content);
  item->countable = detail::content_countable(content);
  item->content = std::move(content);
  return detail::integrate_item(doc, txn, std::move(item), 0);
}

// Bytes get a content of their own; any other value becomes a list of one.
Content content_of(Any value) {
  if (value.kind() == Any::Kind::bytes) return BinaryContent{value.as_bytes()};
  AnyContent c;
  c.values.push_back(std::move(value));
  return c;
}

Item* set_entry(detail::DocImpl& doc, detail::TxnState& txn, Type* type, std::string_view key, Content content) {
  // map_get also returns deleted items, so a key set again after deletion still links to its last
  // item as left neighbour and origin.
  Item* left = type->map_get(key);
  // A key set before keeps the bytes its entry already has.
  detail::MapKey kept = left ? left->parent_sub : doc.pool.keep_key(key);
  return insert_local(doc, txn, type, left, nullptr, kept, std::move(content));
}

Type* set_type_entry(detail::DocImpl& doc, detail::TxnState& txn, Type* type, std::string_view key, TypeKind kind) {
  Item* item = set_entry(doc, txn, type, key, TypeContent{kind, {}});
  // A failed integration (nesting too deep) still hands out a usable, detached type.
  if (item && item->type) return item->type;
  // The husk sits one level below its parent and is marked collected, so deleted() holds for it
  // and set_text puts no content in it.
  detail::Type* husk = doc.new_type(TypeContent{kind, {}}, type->depth + 1);
  husk->collected = true;
  return husk;
}

}  // namespace

// The kind is taken from the type, not from the handle's class: a handle on a type of unset kind
// gives a map value.
Value::Value(const Map& map) : Value(of_type(map.type())) {}
Value::Value(const Array& array) : Value(of_type(array.type())) {}
Value::Value(const Text& text) : Value(of_type(text.type())) {}

Value Value::plain(Any value) {
  Value v;
  v.kind_ = Kind::plain;
  v.plain_ = std::move(value);
  return v;
}

Value Value::of_type(detail::Type* type) {
  Value v;
  v.kind_ = kind_of(type);
  v.type_ = type;
  return v;
}

Value Value::sub_document(std::string guid) {
  Value v;
  v.kind_ = Kind::doc;
  v.guid_ = std::move(guid);
  return v;
}

// The kind must match exactly; the text of an XML node, for instance, is xml_text and gives no
// Text.
std::optional<Map> Value::as_map() const {
  if (kind_ != Kind::map) return std::nullopt;
  return Map(type_);
}

std::optional<Array> Value::as_array() const {
  if (kind_ != Kind::array) return std::nullopt;
  return Array(type_);
}

std::optional<Text> Value::as_text() const {
  if (kind_ != Kind::text) return std::nullopt;
  return Text(type_);
}

std::optional<Value> Map::get(std::string_view key) const {
  const Item* item = type_->map_get(key);
  if (!item || item->deleted) return std::nullopt;
  // An item may hold several values, and the last one is the entry's: with three values, index 2
  // is read.
  return element_of(*item, static_cast<std::size_t>(item->length - 1));
}

const std::string* Map::get_string(std::string_view key) const {
  const Item* item = type_->map_get(key);
  if (!item || item->deleted) return nullptr;
  const Any* value = nullptr;
  // The content is one variant alternative, so at most one of these two lookups succeeds. Taking
  // the last value agrees with what get() shows.
  if (const auto* any = std::get_if<AnyContent>(&item->content); any && !any->values.empty()) value = &any->values.back();
  if (const auto* json = std::get_if<JsonContent>(&item->content); json && !json->values.empty()) value = &json->values.back();
  return value && value->is_string() ? &value->as_string() : nullptr;
}

bool Map::contains(std::string_view key) const {
  const Item* item = type_->map_get(key);
  return item && !item->deleted;
}

std::vector<std::pair<std::string, Value>> Map::entries() const {
  std::vector<std::pair<std::string, Value>> out;
  for (const auto& [key, item] : type_->entries) {
    // Deleted entries keep their place in the type's list, so they are filtered out here.
    if (!item->deleted) out.emplace_back(key, element_of(*item, static_cast<std::size_t>(item->length - 1)));
  }
  return out;
}

void Map::for_each_entry(const std::function<bool(std::string_view, const Value&)>& visit) const {
  for (const auto& [key, item] : type_->entries) {
    // The loop runs over the type's own entries, where adding a key could move them in memory.
    if (!item->deleted && !visit(key, element_of(*item, static_cast<std::size_t>(item->length - 1)))) return;
  }
}

std::size_t Map::size() const {
  std::size_t n = 0;
  // Counted on each call, since the entry list also holds deleted entries.
  for (const auto& entry : type_->entries) n += entry.second->deleted ? 0 : 1;
  return n;
}

void Map::set(Transaction& txn, std::string_view key, Any value) {
  set_entry(*txn.doc_, *txn.state_, type_, key, content_of(std::move(value)));
}

Map Map::set_map(Transaction& txn, std::string_view key) {
  return Map(set_type_entry(*txn.doc_, *txn.state_, type_, key, TypeKind::map));
}

Array Map::set_array(Transaction& txn, std::string_view key) {
  return Array(set_type_entry(*txn.doc_, *txn.state_, type_, key, TypeKind::array));
}

Text Map::set_text(Transaction& txn, std::string_view key, std::string_view content) {
  Type* text = set_type_entry(*txn.doc_, *txn.state_, type_, key, TypeKind::text);
  // Text goes in as a second item, inside the type just integrated; empty content adds none.
  if (!content.empty() && !text->collected) {
    insert_local(*txn.doc_, *txn.state_, text, nullptr, text->start, detail::MapKey(),
                 StringContent{detail::utf8_to_utf16(content)});
  }
  return Text(text);
}

std::size_t Array::size() const { return static_cast<std::size_t>(type_->length); }

std::vector<Value> Array::values() const {
  std::vector<Value> out;
  for (const Item* item = type_->start; item; item = item->right) {
    // Items that are not countable hold no elements, which keeps the result in step with size().
    if (item->deleted || !item->countable) continue;
    for (std::uint64_t i = 0; i < item->length; ++i) out.push_back(element_of(*item, static_cast<std::size_t>(i)));
  }
  return out;
}

void Array::push(Transaction& txn, Any value) {
  // The type's end spares a walk over the list. With no right neighbour given, the item goes after
  // it; in an empty array it is null and the item has no origin.
  Item* last = type_->end;
  insert_local(*txn.doc_, *txn.state_, type_, last, nullptr, detail::MapKey(), content_of(std::move(value)));
}

std::string Text::to_string() const {
  std::u16string units;
  for (const Item* item = type_->start; item; item = item->right) {
    if (item->deleted || !item->countable) continue;
    // Units are joined before conversion, so a surrogate pair split between two items still
    // becomes one character.
    if (const auto* s = std::get_if<StringContent>(&item->content)) units += s->text;
  }
  return detail::utf16_to_utf8(units);
}

// Counts all live countable content, also any that to_string() leaves out for not being a string.
std::size_t Text::length() const { return static_cast<std::size_t>(type_->length); }

}  // namespace qw::yjs
