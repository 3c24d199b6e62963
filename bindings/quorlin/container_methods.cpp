#include "bindings/quorlin/container_methods.h"

#include <stdexcept>
#include <string>
#include <vector>

#include "bindings/quorlin/instance.h"
#include "bindings/quorlin/pins.h"

namespace quorlin::containers {

namespace d = nb::detail;

nb::object new_class(nb::handle scope, const char* name, const TypeRecord& record) {
  d::type_data_init t{};
  t.size_align = record.size_align;
  t.flags = NB_ABI_MINOR_TAG | record.flags;
  t.name = name;
  t.type = record.type;
  t.copy = record.copy;
  t.move = record.move;
  t.destruct = record.destruct;
  t.scope = scope.ptr();
  return nb::steal(NB_CALL(nb_type_new)(NB_CTX, &t));
}

namespace {

constexpr std::uint32_t flag(d::func_flags f) { return static_cast<std::uint32_t>(f); }

// The runtime's descriptor of a pattern and the types its '%' stand for.
struct Descriptor {
  std::string text;
  std::vector<const std::type_info*> types;
  std::uint16_t nargs = 0;

  Descriptor(const char* pattern, const Placeholders& p) {
    for (const char* c = pattern; *c; ++c) {
      switch (*c) {
        case '$':
          if (p.element->type) {
            text += '%';
            types.push_back(p.element->type);
          } else {
            text += p.element->value_name;
          }
          break;
        case '#':
          text += '%';
          types.push_back(p.container);
          break;
        case '&':
          text += '%';
          types.push_back(p.iterator);
          break;
        case '{':
          ++nargs;
          text += *c;
          break;
        default:
          text += *c;
      }
    }
    types.push_back(nullptr);
  }
};

nb::object make_function(std::uint32_t flags, const char* name, nb::handle scope, Impl impl, const void* capture,
                         const char* pattern, const Placeholders& placeholders, const char* doc,
                         std::initializer_list<Arg> args, const char* signature) {
  Descriptor descriptor(pattern, placeholders);
  d::func_data_init<3> f{};
  f.capture[0] = const_cast<void*>(capture);
  f.impl = impl;
  f.descr = descriptor.text.c_str();
  f.descr_types = descriptor.types.data();
  f.flags = NB_ABI_MINOR_TAG | flags | flag(d::func_flags::has_name) | flag(d::func_flags::is_method);
  f.nargs = descriptor.nargs;
  f.nargs_pos = descriptor.nargs;
  f.name = name;
  if (scope.is_valid()) {
    f.scope = scope.ptr();
    f.flags |= flag(d::func_flags::has_scope);
  }
  if (doc) {
    f.doc = doc;
    f.flags |= flag(d::func_flags::has_doc);
  }
  if (signature) {
    f.name = signature;
    f.flags |= flag(d::func_flags::has_signature);
  }
  if (args.size()) {
    if (args.size() + 1 != descriptor.nargs || args.size() > 3) throw std::logic_error("container method arguments");
    f.flags |= flag(d::func_flags::has_args);
    std::size_t i = 0;
    for (const Arg& a : args) {
      d::arg_data_init& out = f.args[i++];
      out.name = a.name;
      out.signature = nullptr;
      out.value = a.value.ptr();
      out.flag = a.value.is_none() ? d::cast_flags::accepts_none : 0u;
    }
  }
  return nb::steal(NB_CALL(nb_func_new)(NB_CTX, &f));
}

}  // namespace

void def_method(nb::handle cls, const char* name, Impl impl, const void* capture, const char* pattern,
                const Placeholders& placeholders, const char* doc, std::initializer_list<Arg> args,
                const char* signature) {
  make_function(0, name, cls, impl, capture, pattern, placeholders, doc, args, signature);
}

void def_getter(nb::handle cls, const char* name, Impl impl, const void* capture, const char* pattern,
                const Placeholders& placeholders) {
  nb::object getter = make_function(flag(d::func_flags::return_ref), name, nb::handle(), impl, capture, pattern,
                                    placeholders, nullptr, {}, nullptr);
  NB_CALL(property_install)(NB_CTX, cls.ptr(), name, getter.ptr(), nullptr, false);
}

void* constructor_self(PyObject* self, const std::type_info& type, std::uint32_t call_flags, cleanup_list* cleanup) {
  std::uint32_t flags = self_flags(call_flags);
  if (flags & d::cast_flags::trusted) return NB_CALL(nb_inst_ptr)(self);
  void* out = nullptr;
  if (!NB_CALL(nb_type_get)(NB_CTX, &type, self, flags, cleanup, &out)) return nullptr;
  return out;
}

void* typed_self(PyObject* self, const std::type_info& type, std::uint32_t call_flags, cleanup_list* cleanup) {
  void* out = nullptr;
  if (!NB_CALL(nb_type_get)(NB_CTX, &type, self, self_flags(call_flags), cleanup, &out)) return nullptr;
  return out;
}

void* method_self(PyObject* self, const std::type_info& type) {
  if (!NB_CALL(nb_type_isinstance)(NB_CTX, self, &type)) return nullptr;
  return checked_instance(self, type);
}

const void* class_arg(PyObject* src, const std::type_info& type, std::uint32_t call_flags, cleanup_list* cleanup) {
  void* out = nullptr;
  if (!NB_CALL(nb_type_get)(NB_CTX, &type, src, arg_flags(call_flags) | d::cast_flags::none_disallowed, cleanup,
                            &out))
    return nullptr;
  return out;
}

bool load_index(PyObject* src, std::uint32_t call_flags, cleanup_list* cleanup, std::int64_t& out) {
  d::make_caster<std::int64_t> caster;
  if (!caster.from_python(src, arg_flags(call_flags), cleanup)) return false;
  out = caster.value;
  return true;
}

bool load_count(PyObject* src, std::uint32_t call_flags, cleanup_list* cleanup, std::uint64_t& out) {
  d::make_caster<std::uint64_t> caster;
  if (!caster.from_python(src, arg_flags(call_flags), cleanup)) return false;
  out = caster.value;
  return true;
}

bool ElementArg::load(const ElementOps& element, PyObject* src, std::uint32_t flags, cleanup_list* cleanup) {
  if (element.type) {
    void* out = nullptr;
    if (!NB_CALL(nb_type_get)(NB_CTX, element.type, src, flags, cleanup, &out) || !out) return false;
    ptr_ = out;
    return true;
  }
  if (!element.load(src, flags, cleanup, storage_)) return false;
  ptr_ = storage_;
  destroy_ = element.destroy;
  return true;
}

PyObject* element_result(const ElementOps& element, void* value, cleanup_list* cleanup, const void* container) {
  if (!element.type) return element.to_python(value);
  PyObject* result =
      NB_CALL(nb_type_put)(NB_CTX, element.type, nullptr, value, nb::rv_policy::reference_internal, cleanup, nullptr);
  if (result && container && result != Py_None) {
    nb::object guard = nb::steal(result);
    pin_while_alive(guard, container);
    return guard.release().ptr();
  }
  return result;
}

PyObject* element_class(const ElementOps& element) { return NB_CALL(nb_type_lookup)(NB_CTX, element.type); }

}  // namespace quorlin::containers
