#include "host/common.hpp"

#include <acl/libacl.h>
#include <cerrno>
#include <sys/acl.h>

namespace bgm::host {

error keep_access_list(const char* earlier_path, int fd) {
    acl_t list = ::acl_get_file(earlier_path, ACL_TYPE_ACCESS);
    if (list == nullptr)
        return errno == ENOTSUP || errno == ENOSYS ? error{} : last_errno();
    mode_t equivalent = 0;
    const error reason = ::acl_equiv_mode(list, &equivalent) == 0 || ::acl_set_fd(fd, list) == 0
                             ? error{}
                             : last_errno();
    ::acl_free(list);
    return reason;
}

} // namespace bgm::host
