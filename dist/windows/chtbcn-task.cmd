@echo off
rem ChatBeacon for the Task Scheduler:  chtbcn-task.cmd [BBS folder] [log folder]
rem
rem Runs chtbcn.exe, which stands beside this file, in the BBS folder (the one
rem that holds CHTBCN.CFG) with --log: each run adds one line to chtbcn.log
rem there, or in the log folder given: the date and time, both bulletins, the
rem state written or what failed, and the exit status. A task has a hidden
rem console: standard input comes from NUL, so a failed run never waits for a
rem key, and the exit status tells the task's history how the run went:
rem   0  a good run
rem   1  a failed run, or a BBS folder that cannot be entered
rem   2  a good run whose line the log did not take (its folder missing, the
rem      file read-only or held by another program)
rem When the log takes no line, or the BBS folder cannot be entered, the script
rem says so on standard error and in chtbcn.log beside this file.
rem
rem Set BBS to the BBS folder, or give the folder as the first argument.
rem
rem   chtbcn-task.cmd /last [folder]   shows the last 20 lines of chtbcn.log in
rem                                    the folder (the BBS folder by default)
setlocal
set "BBS=C:\BBS"
if /i "%~1"=="/last" goto last
if not "%~1"=="" set "BBS=%~1"
set "OWN=%~dp0chtbcn.log"
rem Windows takes no current folder of more than 258 characters. The value is
rem padded before it is cut: some cmd give garbage for a cut beyond its end.
set "PAD=****************"
set "PAD=%PAD%%PAD%%PAD%%PAD%%PAD%%PAD%%PAD%%PAD%%PAD%%PAD%%PAD%%PAD%%PAD%%PAD%%PAD%%PAD%%PAD%"
set "PADDED=%BBS%%PAD%"
if not "%PADDED:~258,1%"=="*" goto no_folder
cd /d "%BBS%" 2>nul
if errorlevel 1 goto no_folder
set "LOG=%cd%\chtbcn.log"
if not "%~2"=="" set "LOG=%~2\chtbcn.log"
rem Whether the log took the run's line is told by its size: a redirection
rem that fails may leave no error behind.
call :size "%LOG%" BEFORE
rem The program's standard error (where a log that failed is said) goes to a
rem file in a folder of this run's own, when one can be made: runs at once
rem must not share it, and a redirection that fails would skip the job.
set "ERRS="
set "ERRDIR="
set /a TRIES=0
:pick
set /a TRIES+=1
if %TRIES% GTR 8 goto run_plain
set "ERRDIR=%TEMP%\chtbcn-task-%RANDOM%-%RANDOM%"
mkdir "%ERRDIR%" 2>nul
if errorlevel 1 goto pick
set "ERRS=%ERRDIR%\err.txt"
"%~dp0chtbcn.exe" --exit-code --log "%LOG%" <NUL >NUL 2>"%ERRS%"
set "STATUS=%errorlevel%"
goto ran
:run_plain
if defined ERRS call :tidy
set "ERRS="
set "ERRDIR="
"%~dp0chtbcn.exe" --exit-code --log "%LOG%" <NUL >NUL
set "STATUS=%errorlevel%"
:ran
call :size "%LOG%" AFTER
if %AFTER% GTR %BEFORE% goto logged
rem Nothing logged and nothing said: the job never ran, so it runs now.
if defined ERRS call :size "%ERRS%" SAID
if defined ERRS if not %SAID% GTR 0 goto run_plain
goto no_log
:logged
if defined ERRS type "%ERRS%" 1>&2
call :tidy
exit /b %STATUS%

:no_log
rem With --exit-code a log that took no line gives 1, as a failed run does:
rem the program's standard error tells them apart (one line for the log, a
rem second for a failed run).
set "CODE=%STATUS%"
if "%STATUS%"=="0" set "CODE=2"
if not "%STATUS%"=="1" goto say
if not defined ERRS goto say
call :lines "%ERRS%" SAID
if "%SAID%"=="1" set "CODE=2"
:say
>&2 echo chtbcn-task.cmd: the log %LOG% took no line of the run in %cd%; exit status %CODE%, said in %OWN%
>> "%OWN%" echo %date% %time% -; -; chtbcn-task.cmd: the log %LOG% took no line of the run in %cd% (its folder missing, the file read-only or held by another program); exit status %CODE%
if defined ERRS type "%ERRS%" 1>&2
if defined ERRS type "%ERRS%" >> "%OWN%"
call :tidy
exit /b %CODE%

:no_folder
rem Missing, or too long to be the current folder: the line goes beside this
rem file unless a log folder was given.
set "LOG=%OWN%"
if not "%~2"=="" set "LOG=%~2\chtbcn.log"
>&2 echo chtbcn-task.cmd: cannot enter the BBS folder %BBS%; exit status 1
>> "%LOG%" echo %date% %time% -; -; chtbcn-task.cmd: cannot enter the BBS folder %BBS%; exit status 1
exit /b 1

rem The end of the log, with what every Windows has (no PowerShell).
:last
set "LOG=%BBS%\chtbcn.log"
if not "%~2"=="" set "LOG=%~2\chtbcn.log"
if not exist "%LOG%" echo chtbcn-task.cmd: there is no %LOG% 1>&2
if not exist "%LOG%" exit /b 1
call :lines "%LOG%" COUNT
set /a SKIP=COUNT-20
if %SKIP% LEQ 0 type "%LOG%"
if %SKIP% LEQ 0 exit /b 0
for /f "usebackq skip=%SKIP% delims=" %%L in ("%LOG%") do echo %%L
exit /b 0

rem :tidy: this run's own folder, if it made one, removed with what it holds.
:tidy
if defined ERRS if exist "%ERRDIR%" rmdir /s /q "%ERRDIR%"
goto :eof

rem :size FILE NAME: NAME is set to FILE's size in bytes, -1 when it is missing.
:size
set "%2=-1"
if exist "%~1" for %%F in ("%~1") do set "%2=%%~zF"
goto :eof

rem :lines FILE NAME: NAME is set to the count of FILE's lines that hold something.
:lines
set /a %2=0
for /f "usebackq delims=" %%L in ("%~1") do set /a %2+=1
goto :eof
