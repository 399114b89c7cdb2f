#pragma once
// Which sanitizer the including file is compiled under, asked the same way
// under both compilers: GCC defines __SANITIZE_ADDRESS__ and
// __SANITIZE_THREAD__, clang answers __has_feature instead. Each macro is 1
// or 0, so a plain #if reads it.

#if defined(__SANITIZE_ADDRESS__)
#define MERIDAL_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MERIDAL_ADDRESS_SANITIZER 1
#endif
#endif
#ifndef MERIDAL_ADDRESS_SANITIZER
#define MERIDAL_ADDRESS_SANITIZER 0
#endif

#if defined(__SANITIZE_THREAD__)
#define MERIDAL_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define MERIDAL_THREAD_SANITIZER 1
#endif
#endif
#ifndef MERIDAL_THREAD_SANITIZER
#define MERIDAL_THREAD_SANITIZER 0
#endif
