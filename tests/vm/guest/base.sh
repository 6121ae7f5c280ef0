# Runs inside the fresh debootstrap root: the guest's packages from the Debian mirror, then
# nothing left behind that a boot would not have (package lists and caches go).
set -eu
export DEBIAN_FRONTEND=noninteractive
# Services are not started inside the chroot; the guest's boot starts them.
printf '#!/bin/sh\nexit 101\n' >/usr/sbin/policy-rc.d
chmod 755 /usr/sbin/policy-rc.d
apt-get update -qq
apt-get upgrade -y -q
apt-get install -y -q --no-install-recommends "$@"
apt-get clean
rm -f /usr/sbin/policy-rc.d
