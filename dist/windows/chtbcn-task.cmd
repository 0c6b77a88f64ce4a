@echo off
rem ChatBeacon for the Task Scheduler:  chtbcn-task.cmd [BBS folder] [log folder]
rem
rem Runs chtbcn.exe, which stands beside this file, in the BBS folder (the one
rem that holds CHTBCN.CFG) and adds each run to chtbcn.log there, or in the log
rem folder: a line with the date and time, the banner, any failure report, the
rem line beginning "chtbcn:" that says what failed, and the exit status. A task
rem has a hidden console: standard input comes from NUL, so a failed run never
rem waits for a key, and the exit code (1 after a failure) tells the task's
rem history that the run failed.
rem
rem Set BBS to the BBS folder, or give the folder as the first argument.
setlocal
set "BBS=C:\BBS"
if not "%~1"=="" set "BBS=%~1"
set "LOG=%BBS%\chtbcn.log"
if not "%~2"=="" set "LOG=%~2\chtbcn.log"
rem Windows takes no current folder of more than 258 characters.
if not "%BBS:~258%"=="" goto no_folder
cd /d "%BBS%" 2>nul
if errorlevel 1 goto no_folder
>> "%LOG%" echo ==== %date% %time% chtbcn in %cd%
"%~dp0chtbcn.exe" --exit-code <NUL >> "%LOG%" 2>&1
set "STATUS=%errorlevel%"
>> "%LOG%" echo ==== exit status %STATUS%
exit /b %STATUS%

:no_folder
rem Missing, or too long to be the current folder: the entry goes beside this
rem file unless a log folder was given.
if "%~2"=="" set "LOG=%~dp0chtbcn.log"
>> "%LOG%" echo ==== %date% %time% chtbcn-task.cmd cannot enter the BBS folder %BBS%
>> "%LOG%" echo ==== exit status 1
exit /b 1
