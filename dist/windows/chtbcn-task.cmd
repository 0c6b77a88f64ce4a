@echo off
rem ChatBeacon from the Task Scheduler. The task has a hidden console: standard
rem input comes from NUL, so a failed run never waits for a key; the exit code
rem tells the task's history whether the run failed.
rem
rem Set BBS to the folder that holds CHTBCN.CFG (a folder given as the first
rem argument wins). chtbcn.exe stands beside this file.
set "BBS=C:\BBS"
if not "%~1"=="" set "BBS=%~1"
cd /d "%BBS%"
if errorlevel 1 exit /b 1
"%~dp0chtbcn.exe" --exit-code <NUL
exit /b %errorlevel%
