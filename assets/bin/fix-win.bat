@echo off
rem Lets phones on the local network reach Quillon: allows inbound TCP on ports 1357-1367
rem (the relay's plain and TLS ports and the ones it falls back to) in Windows Defender
rem Firewall. Changing the firewall needs administrator rights: when the script runs
rem without them it asks for elevation (the UAC prompt), runs itself again elevated and
rem passes that run's exit code on. It never reads from its input.
setlocal
set RULE=Quillon relay
set PORTS=1357-1367

net session >nul 2>&1
if errorlevel 1 goto elevate

netsh advfirewall firewall delete rule name="%RULE%" >nul 2>&1
netsh advfirewall firewall add rule name="%RULE%" dir=in action=allow protocol=TCP localport=%PORTS% profile=any
if errorlevel 1 (
  echo Failed to add the firewall rule "%RULE%" 1>&2
  exit /b 1
)
echo Firewall rule "%RULE%" allows TCP ports %PORTS%
exit /b 0

:elevate
echo Asking for administrator rights to change the firewall...
powershell -NoProfile -NonInteractive -Command "try { $p = Start-Process -FilePath '%ComSpec%' -ArgumentList '/c \"%~f0\"' -Verb RunAs -Wait -PassThru -WindowStyle Hidden; exit $p.ExitCode } catch { Write-Error $_; exit 1 }" <nul
if errorlevel 1 (
  echo Administrator rights were not granted or the firewall could not be changed 1>&2
  exit /b 1
)
echo Firewall rule "%RULE%" allows TCP ports %PORTS%
exit /b 0
