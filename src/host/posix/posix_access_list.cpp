/*
 * Carries an earlier file's access list over to the open descriptor of its successor, through a
 * copy in memory. Where the successor's group differs, the owning group's entry is cut down in
 * that copy first, so the wider rights never reach the new file.
 */
#include "host/common.hpp"

#include <acl/libacl.h>
#include <cerrno>
#include <initializer_list>
#include <sys/acl.h>

namespace bgm::host {

namespace {

// The entry of that tag (one the list has once), or null.
acl_entry_t entry_of(acl_t list, acl_tag_t wanted) {
    acl_entry_t entry = nullptr;
    for (int which = ACL_FIRST_ENTRY; ::acl_get_entry(list, which, &entry) == 1;
         which = ACL_NEXT_ENTRY) {
        acl_tag_t tag = ACL_UNDEFINED_TAG;
        if (::acl_get_tag_type(entry, &tag) == 0 && tag == wanted)
            return entry;
    }
    return nullptr;
}

// The owning group's entry narrowed to what the others' allows.
bool narrow_group_entry(acl_t list) {
    acl_entry_t group = entry_of(list, ACL_GROUP_OBJ);
    acl_entry_t other = entry_of(list, ACL_OTHER);
    acl_permset_t group_allows = nullptr;
    acl_permset_t other_allows = nullptr;
    if (group == nullptr || other == nullptr) {
        // A list that merely lacks the entry leaves no errno, and the caller reports errno.
        errno = EINVAL;
        return false;
    }
    if (::acl_get_permset(group, &group_allows) != 0 ||
        ::acl_get_permset(other, &other_allows) != 0)
        return false;
    // Only takes away: group read and write beside others' read and execute leaves read alone.
    for (const acl_perm_t perm :
         std::initializer_list<acl_perm_t>{ACL_READ, ACL_WRITE, ACL_EXECUTE})
        if (::acl_get_perm(other_allows, perm) != 1 && ::acl_delete_perm(group_allows, perm) != 0)
            return false;
    return ::acl_set_permset(group, group_allows) == 0;
}

} // namespace

error keep_access_list(const char* earlier_path, int fd, bool other_group) {
    acl_t list = ::acl_get_file(earlier_path, ACL_TYPE_ACCESS);
    // Without access list support there is nothing to keep, which counts as success.
    if (list == nullptr)
        return errno == ENOTSUP || errno == ENOSYS ? error{} : last_errno();
    mode_t equivalent = 0;
    error reason;
    // Zero means plain permission bits express the whole list, so it is not set.
    if (::acl_equiv_mode(list, &equivalent) != 0 &&
        ((other_group && !narrow_group_entry(list)) || ::acl_set_fd(fd, list) != 0))
        reason = last_errno();
    ::acl_free(list);
    return reason;
}

} // namespace bgm::host
