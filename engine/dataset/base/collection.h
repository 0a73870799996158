// Collections of owned items (field and index definitions, parameters, functions) with update
// counting: changes between BeginUpdate and EndUpdate are reported once, when the count falls
// back to 0. Named collections find their items by name with the engine's locale-independent
// case fold, so a Turkish dotted or dotless i never matches the other.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tavrix {

class TCollection;

class TCollectionItem {
 public:
  virtual ~TCollectionItem();
  TCollectionItem(const TCollectionItem&) = delete;
  TCollectionItem& operator=(const TCollectionItem&) = delete;

  TCollection* Collection() const { return collection_; }
  int Index() const;  // position in the collection, -1 when in none
  // What lists show for the item; the class name by default ("TFieldDef").
  virtual std::string DisplayName() const;
  // Copies another item's values; the base refuses ("Cannot assign a X to a Y").
  virtual void Assign(const TCollectionItem& source);

 protected:
  TCollectionItem() = default;
  virtual std::string ClassName() const { return "TCollectionItem"; }
  // Reports a change of this item to the collection.
  void Changed(bool all_items = false);

 private:
  friend class TCollection;
  TCollection* collection_ = nullptr;
};

class TCollection {
 public:
  TCollection() = default;
  virtual ~TCollection();
  TCollection(const TCollection&) = delete;
  TCollection& operator=(const TCollection&) = delete;

  int Count() const { return static_cast<int>(items_.size()); }
  TCollectionItem* Item(int index) const;
  // Adds a new item made by NewItem and returns it.
  TCollectionItem& AddItem();
  // Takes `item` in at the end (or at `index`).
  TCollectionItem& Insert(std::unique_ptr<TCollectionItem> item, int index = -1);
  void Delete(int index);
  void Clear();
  // Frees `item` when it belongs here.
  void Remove(TCollectionItem* item);
  void Move(int from, int to);

  void BeginUpdate();
  void EndUpdate();
  int UpdateCount() const { return update_count_; }

  // Heirs copy another collection item by item through Assign.
  void AssignItems(const TCollection& source);

  // Called after every change outside an update (item nullptr: the whole list changed).
  std::function<void(TCollection&, TCollectionItem*)> OnChange;

 protected:
  // The item type of the collection.
  virtual std::unique_ptr<TCollectionItem> NewItem() = 0;
  // A change outside an update; the default calls OnChange.
  virtual void Update(TCollectionItem* item);
  void Changed(TCollectionItem* item = nullptr);

 private:
  friend class TCollectionItem;
  std::vector<std::unique_ptr<TCollectionItem>> items_;
  int update_count_ = 0;
  bool pending_change_ = false;
};

// A collection item with a name.
class TNamedItem : public TCollectionItem {
 public:
  const std::string& Name() const { return name_; }
  virtual void SetName(std::string_view name);
  std::string DisplayName() const override { return name_; }

 protected:
  std::string ClassName() const override { return "TNamedItem"; }

 private:
  std::string name_;
};

// Named definitions of a dataset (field definitions, index definitions). `Updated` tells
// whether the list reflects the dataset's current structure.
class TDefCollection : public TCollection {
 public:
  bool Updated() const { return updated_; }
  void SetUpdated(bool updated) { updated_ = updated; }

  // The item of that name (without case), or nullptr / -1.
  TNamedItem* Find(std::string_view name) const;
  int IndexOf(std::string_view name) const;
  std::vector<std::string> ItemNames() const;

 protected:
  void Update(TCollectionItem* item) override;

 private:
  bool updated_ = false;
};

}  // namespace tavrix
