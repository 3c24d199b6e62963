/*
 * Turns compact descriptions of classes and methods into the records nanobind's runtime registers.
 * A class is made first, since its methods need it as their scope. Methods and getters both go
 * through make_function, which expands the signature pattern, fills one function record and passes
 * it to the runtime; they differ in how the function then reaches the class.
 */
#include "bindings/quorlin/container_methods.h"

#include <stdexcept>
#include <string>
#include <vector>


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

  // Each '{' opens one argument. "({object}, {int}, {$}) -> None" gives nargs 3; for a float
  // element the text gets "{float}" and `types` holds just the closing null, while a class element
  // gives "{%}" and its type before the null. Types must be pushed in the order of their '%'
  // marks.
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
  // class_of reads this word back on every call, so the registration record must live as long as
  // the function.
  f.capture[0] = const_cast<void*>(capture);
  f.impl = impl;
  // These pointers lead into the local `descriptor`, so they are good only until this function
  // returns.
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
    // The signature text takes the place of the name, so it must spell the method's name itself.
    f.name = signature;
    f.flags |= flag(d::func_flags::has_signature);
  }
  if (args.size()) {
    // `args` leaves out `self`: a pattern with nargs 3 needs exactly two. The check comes before
    // the loop because `f` has room for three.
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
  // With no scope the runtime attaches the function to nothing, so return_ref asks for a reference
  // to it, held here until the property is installed.
  nb::object getter = make_function(flag(d::func_flags::return_ref), name, nb::handle(), impl, capture, pattern,
                                    placeholders, nullptr, {}, nullptr);
  NB_CALL(property_install)(NB_CTX, cls.ptr(), name, getter.ptr(), nullptr, false);
}

PyObject* element_class(const ElementOps& element) { return NB_CALL(nb_type_lookup)(NB_CTX, element.type); }

}  // namespace quorlin::containers
