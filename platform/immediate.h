// TAVRIN_CONSTEVAL: `consteval` for constructors that must only take
// compile-time texts, except on clang before 18. Those versions destroy the
// temporaries of a full-expression that contains an immediate call only at
// the end of the enclosing scope, so an event built in one statement would
// go out after the events of later statements, in reverse order. There the
// constructors are `constexpr`: the same code, and g++ still refuses a text
// built at run time.
#pragma once

#if defined(__clang__) && __clang_major__ < 18
#define TAVRIN_CONSTEVAL constexpr
#else
#define TAVRIN_CONSTEVAL consteval
#endif
