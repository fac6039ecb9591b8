#!/bin/sh
# Lets phones on the local network reach Quillon: opens TCP ports 1357-1367 (the relay's
# plain and TLS ports and the ones it falls back to) in the active firewall, ufw or
# firewalld. Succeeds when no firewall is active. Never waits for input: without the rights
# to change the firewall it says so and fails.
PORTS_FROM=1357
PORTS_TO=1367

ufw_active() {
  command -v ufw >/dev/null 2>&1 || return 1
  if [ -r /etc/ufw/ufw.conf ]; then
    grep -q '^ENABLED=yes' /etc/ufw/ufw.conf
  else
    ufw status 2>/dev/null | grep -q '^Status: active'
  fi
}

firewalld_active() {
  command -v firewall-cmd >/dev/null 2>&1 || return 1
  [ "$(firewall-cmd --state 2>/dev/null)" = "running" ]
}

# Runs a command as root: directly when we are root, else through sudo without a password
# prompt; fails when neither works.
as_root() {
  if [ "$(id -u)" -eq 0 ]; then
    "$@"
  elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
    sudo -n "$@"
  else
    echo "Changing the firewall needs administrator rights. Run as root: $*" >&2
    return 77
  fi
}

status=0
found=no

if ufw_active; then
  found=yes
  echo "ufw is active: allowing TCP ports $PORTS_FROM-$PORTS_TO"
  as_root ufw allow "$PORTS_FROM:$PORTS_TO/tcp" comment Quillon || status=1
fi

if firewalld_active; then
  found=yes
  echo "firewalld is active: allowing TCP ports $PORTS_FROM-$PORTS_TO"
  if as_root firewall-cmd --add-port="$PORTS_FROM-$PORTS_TO/tcp" &&
    as_root firewall-cmd --permanent --add-port="$PORTS_FROM-$PORTS_TO/tcp"; then
    :
  else
    status=1
  fi
fi

if [ "$found" = no ]; then
  echo "No active firewall (ufw or firewalld) found: nothing to change"
fi
if [ "$status" -eq 0 ]; then
  echo "Firewall ready for Quillon"
else
  echo "Firewall repair failed" >&2
fi
exit "$status"
