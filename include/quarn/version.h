// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
/*
 * quarn/version.h - the version of the quarn headers. The build checks that
 * these numbers are the project's own, from which the host library's
 * SONAME follows. Valid C and C++.
 */
#ifndef QUARN_VERSION_H
#define QUARN_VERSION_H

#define QUARN_VERSION_MAJOR 12
#define QUARN_VERSION_MINOR 0
#define QUARN_VERSION_PATCH 0
#define QUARN_VERSION_STRING "12.0.0"
/* MAJOR * 10000 + MINOR * 100 + PATCH, what quarn_version_number() returns */
#define QUARN_VERSION_NUMBER \
    (QUARN_VERSION_MAJOR * 10000 + QUARN_VERSION_MINOR * 100 + QUARN_VERSION_PATCH)

/* The host library's SONAME, under which plug-ins require it. */
#define QUARN_SONAME "libquarn.so.12"

#endif /* QUARN_VERSION_H */
