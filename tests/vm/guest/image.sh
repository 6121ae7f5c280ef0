# Runs inside a copy of the guest system: the project's package installed as a user installs it,
# the user who runs the program, and the services that let the host drive the guest.
set -eu
export DEBIAN_FRONTEND=noninteractive
deb="$1"
printf '#!/bin/sh\nexit 101\n' >/usr/sbin/policy-rc.d
chmod 755 /usr/sbin/policy-rc.d
# Everything it depends on is in the system already, so apt installs the one package.
apt-get install -y -q --no-install-recommends "$deb"
rm -f /usr/sbin/policy-rc.d
dpkg-query -W kanalwerk

echo kw-guest >/etc/hostname
printf '127.0.0.1 localhost\n127.0.1.1 kw-guest\n' >/etc/hosts
printf '/dev/vda / ext4 rw,noatime 0 1\n' >/etc/fstab
# The one who switches the relays: a plain user in the group of the parallel ports.
useradd --create-home --uid 1000 --user-group --shell /bin/bash kw
adduser kw lp
passwd -d root >/dev/null

# What a boot without a network or a clock to keep has no use for.
systemctl disable apt-daily.timer apt-daily-upgrade.timer e2scrub_all.timer fstrim.timer \
    2>/dev/null || true
systemctl mask systemd-timesyncd.service serial-getty@ttyS0.service getty@tty1.service \
    2>/dev/null || true
systemctl enable kw-vm-agent.service kw-vm-session.service
