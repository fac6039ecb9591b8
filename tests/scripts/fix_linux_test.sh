#!/bin/sh
# The shipped firewall repair script against stand-ins for ufw and firewall-cmd on PATH:
# what it asks of the active firewall, and its exit status.
set -u
script="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

check() {  # name expected-status expected-calls actual-status
  if [ "$2" != "$4" ] || [ "$3" != "$(cat "$work/calls" 2>/dev/null)" ]; then
    echo "FAIL $1: status $4 (want $2), calls: $(cat "$work/calls" 2>/dev/null) (want $3)"
    failures=$((failures + 1))
  else
    echo "ok $1"
  fi
}

# fake NAME STATE ALLOW-STATUS: a firewall tool that reports STATE and records its calls.
fake() {
  mkdir -p "$work/bin"
  cat > "$work/bin/$1" <<FAKE
#!/bin/sh
case "\$1" in
  status) echo "Status: $2"; exit 0 ;;
  --state) echo "$2"; exit 0 ;;
esac
echo "$1 \$*" >> "$work/calls"
exit $3
FAKE
  chmod +x "$work/bin/$1"
}

run() {
  rm -f "$work/calls"
  PATH="$work/bin:/usr/bin:/bin" sh "$script" > "$work/out" 2>&1 < /dev/null
}

# Where /etc/ufw/ufw.conf exists the script reads it instead of asking ufw; these cases
# need a machine without it.
if [ -e /etc/ufw/ufw.conf ]; then echo "skipped: this machine has /etc/ufw/ufw.conf"; exit 0; fi

run; check "no firewall" 0 "" $?

fake ufw active 0
if [ "$(id -u)" -eq 0 ]; then
  run; check "ufw active" 0 "ufw allow 1357:1367/tcp comment Quillon" $?
  fake ufw active 1
  run; check "ufw refuses" 1 "ufw allow 1357:1367/tcp comment Quillon" $?
  rm "$work/bin/ufw"
  fake firewall-cmd running 0
  run; check "firewalld running" 0 "firewall-cmd --add-port=1357-1367/tcp
firewall-cmd --permanent --add-port=1357-1367/tcp" $?
else
  # Without root (and without password-less sudo) it fails and says why.
  run; status=$?
  grep -q "administrator rights" "$work/out" || status="$status (no message)"
  check "ufw active without rights" 1 "" "$status"
fi
rm -f "$work/bin/ufw" "$work/bin/firewall-cmd"
fake ufw inactive 0
run; check "ufw inactive" 0 "" $?

[ "$failures" -eq 0 ]
