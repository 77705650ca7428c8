#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <type_traits>

// The base by which a model shows itself to a page's JavaScript: a table of named properties, each bound to
// a variable of the model, and a table of functions. The page engine builds its objects from these tables.
namespace V8 {

class IProperty {
 public:
  virtual ~IProperty() = default;
  virtual bool IsReadOnly() const = 0;
};

// A property over a variable of the model, or over a constant (then read-only). It never owns the variable.
template <typename T>
class CProperty : public IProperty {
 public:
  explicit CProperty(T* variable) : variable_(variable) {}
  bool IsReadOnly() const override { return std::is_const_v<T>; }
  T* GetVariable() const { return variable_; }

 private:
  T* variable_;
};

class IFunction {
 public:
  virtual ~IFunction() = default;
  // The number of parameters of the bound member function.
  virtual size_t GetArgumentCount() const = 0;
};

// Keyed by the JavaScript names, byte-ordered; of two entries of one name the first stays.
using PropertyMap = std::map<std::string, std::unique_ptr<IProperty>>;
using FunctionMap = std::map<std::string, std::unique_ptr<IFunction>>;

// T is the model class (or the first model class of a hierarchy). Models are always owned by a shared
// pointer. A derived model's tables start with every entry of its base's tables; each call builds new ones.
template <typename T>
class CReflection : public std::enable_shared_from_this<CReflection<T>> {
 public:
  virtual PropertyMap GetProperties() { return {}; }
  virtual FunctionMap GetFunctions() { return {}; }

 protected:
  ~CReflection() = default;  // destroyed through the owner's control block
};

}  // namespace V8
