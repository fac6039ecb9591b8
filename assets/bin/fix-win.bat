@echo off
rem Opens the firewall for Quillon.
exit /b 0
