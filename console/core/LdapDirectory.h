#pragma once
// Reading users and their sections from an LDAP server (OpenLDAP's client library): connect
// (ldap://, ldaps:// or ldapi://; StartTLS when asked), bind (simple with the password file, SASL
// EXTERNAL, or anonymous), and read every user entry under the base in pages, then the OUs'
// lasting keys when sections come from the OU path.

#include "console/core/DirectoryConfig.h"
#include "console/core/DirectoryEntries.h"

namespace qmk::console {

// The whole directory or nothing. Throws DirectoryError saying what failed: the server cannot be
// reached, TLS or the bind failed, the base does not exist, the server returned only part of the
// entries (a size or time limit).
DirectorySnapshot readLdapDirectory(const LdapConfig& config, const QString& separator);

} // namespace qmk::console
