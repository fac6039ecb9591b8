#!/bin/sh
# Opens the firewall for Quillon.
exit 0
