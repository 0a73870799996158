// Components: objects with an owner, a name and the components they own, as the dataset
// classes and their neighbours (sessions, databases, data sources) are. An owner frees the
// components it adopted, last first, when it goes; a component that goes first leaves its
// owner's list and tells the owner's other components (Notification), so no reference to it
// is kept. While a component is being loaded (BeginLoading .. EndLoading) its setters only
// store values; EndLoading calls Loaded, where the stored values take effect.
//
// Also here: the database error of the dataset layer, whose text puts the component's name
// in front, the silent abort, and the one process-wide exception hook that stands in for the
// application's exception handler.
//
// Components are used on one thread at a time.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tavrix {

class TComponent;

// The dataset layer's own failures. Its message is final: DatabaseError puts the component's
// name in front before it is made.
class EDatabaseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The silent exception: it ends an operation without a message (an event handler's "abort").
class EAbort : public std::runtime_error {
 public:
  EAbort() : std::runtime_error("Operation aborted") {}
};

// Raises EDatabaseError with `message`, preceded by "<name>: " when `component` has a name.
[[noreturn]] void DatabaseError(std::string_view message, const TComponent* component = nullptr);
// The same with every "%s" of `format` replaced, in order, by `args`.
[[noreturn]] void DatabaseErrorFmt(std::string_view format, std::initializer_list<std::string_view> args,
                                   const TComponent* component = nullptr);
// `format` with its "%s" and "%d" replaced in order by `args` ("%%" stands for "%").
std::string FormatText(std::string_view format, std::initializer_list<std::string_view> args);
[[noreturn]] void Abort();

enum class TOperation { opInsert, opRemove };

class TComponent {
 public:
  // Joins `owner`'s component list (not its ownership: see MakeOwned).
  explicit TComponent(TComponent* owner = nullptr);
  virtual ~TComponent();
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  // Makes a component that `owner` frees with itself; returns it.
  template <class T, class... Args>
  static T& MakeOwned(TComponent& owner, Args&&... args) {
    auto made = std::make_unique<T>(&owner, std::forward<Args>(args)...);
    T& ref = *made;
    owner.Adopt(std::move(made));
    return ref;
  }

  TComponent* Owner() const { return owner_; }
  const std::string& Name() const { return name_; }
  // A changed name must be unique (without case) among the owner's components; renaming runs
  // the virtual SetName so heirs can follow.
  virtual void SetName(std::string_view name);
  int64_t Tag() const { return tag_; }
  void SetTag(int64_t tag) { tag_ = tag; }

  int ComponentCount() const { return static_cast<int>(components_.size()); }
  TComponent* Components(int index) const { return components_.at(index); }
  // The owned component of that name (without case), or nullptr.
  TComponent* FindComponent(std::string_view name) const;

  // Loading state: setters only store values between these two; EndLoading runs Loaded.
  void BeginLoading();
  void EndLoading();
  bool IsLoading() const { return loading_ > 0; }
  // Design time: some rules differ for components a designer edits.
  bool IsDesigning() const { return designing_; }
  void SetDesigning(bool on) { designing_ = on; }
  bool IsDestroying() const { return destroying_; }

  // Asks to be told (Notification opRemove) when `other`, which is not owned with this
  // component, goes away.
  void FreeNotification(TComponent* other);
  void RemoveFreeNotification(TComponent* other);

 protected:
  virtual void Loaded() {}
  // `component` joined (opInsert) or left (opRemove) the owner's family, or a component that
  // asked for it is going away.
  virtual void Notification(TComponent* component, TOperation operation);
  // Marks the component as going away; heirs call it first in their destructors so that
  // their own teardown can see it.
  void MarkDestroying() { destroying_ = true; }

 private:
  void Adopt(std::unique_ptr<TComponent> component);
  void InsertComponent(TComponent* component);
  void RemoveComponent(TComponent* component);

  TComponent* owner_ = nullptr;
  std::string name_;
  int64_t tag_ = 0;
  int loading_ = 0;
  bool designing_ = false;
  bool destroying_ = false;
  std::vector<TComponent*> components_;
  std::vector<std::unique_ptr<TComponent>> owned_;
  std::vector<TComponent*> free_notifies_;
};

// The process-wide exception hook. A handler gets the component the exception arose in
// (or nullptr) and the exception. Without one, the message goes to standard error. EAbort
// is never handed on.
using TExceptionHandler = std::function<void(TComponent* sender, std::exception_ptr error)>;
// Installs `handler` (empty: the default) and returns the one it replaces.
TExceptionHandler SetExceptionHandler(TExceptionHandler handler);
// Hands the exception being handled (call it inside a catch block) to the hook.
void HandleException(TComponent* sender);

// The text of an exception_ptr's exception ("" for a non-standard one).
std::string ExceptionMessage(std::exception_ptr error);

}  // namespace tavrix
